#pragma once

#include "design/DSBox.h"
#include "onboarding/OnboardingSignalTileData.h"

class DSLabel;
class OnboardingSymbolLabel;

// One research finding: symbol and upper-cased label over the value (at most three lines), or over a grey
// placeholder bar while the value is still being worked out. Not clickable.
class OnboardingSignalTile : public DSBox
{
    Q_OBJECT

public:
    explicit OnboardingSignalTile(const OnboardingSignalTileData &tile, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    OnboardingSymbolLabel *m_icon;
    DSLabel *m_label;
    DSLabel *m_value;
    QWidget *m_placeholder;
};
