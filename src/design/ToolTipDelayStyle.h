#pragma once

#include <QProxyStyle>

// The application's widget style with the tooltip delay taken from the user defaults: "NSInitialToolTipDelay" in
// milliseconds (registered as 0 at launch, so tooltips show at once). Without that key the desktop's delay stays.
class ToolTipDelayStyle final : public QProxyStyle
{
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    // Wraps the application's present style (QApplication must exist).
    static void install();

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
        QStyleHintReturn *returnData = nullptr) const override;
};
