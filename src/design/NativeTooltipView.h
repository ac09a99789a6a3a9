#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// The desktop's own tooltip over a whole control, for as long as this object lives; the control keeps every
// mouse event. Shown at once when the registered "NSInitialToolTipDelay" is 0 (see ToolTipDelayStyle).
class NativeTooltipView final : public QObject
{
    Q_OBJECT

public:
    NativeTooltipView(QWidget *control, const QString &tooltip);
    ~NativeTooltipView() override;

    QString tooltip() const { return m_tooltip; }
    // The next hover shows the new text.
    void setTooltip(const QString &tooltip);

private:
    QPointer<QWidget> m_control;
    QString m_tooltip;
};
