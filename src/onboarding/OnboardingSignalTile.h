#pragma once

#include "onboarding/OnboardingSignalTileData.h"

#include <QWidget>

class OnboardingLabel;
class OnboardingSymbolLabel;

// One research finding: symbol and upper-cased label over the value (at most three lines), or over a grey
// placeholder bar while the value is still being worked out. Not clickable.
class OnboardingSignalTile : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingSignalTile(const OnboardingSignalTileData &tile, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OnboardingSymbolLabel *m_icon;
    OnboardingLabel *m_label;
    OnboardingLabel *m_value;
    QWidget *m_placeholder;
};
