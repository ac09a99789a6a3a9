#pragma once

#include "onboarding/OnboardingSelectableButton.h"

class OnboardingLabel;
class OnboardingSymbolLabel;

// A small choice: symbol and a one-line title that shrinks to 85 % and is then cut at the end.
class OnboardingCompactOptionTile : public OnboardingSelectableButton
{
    Q_OBJECT

public:
    OnboardingCompactOptionTile(
        const QString &objectName, const QString &iconName, const QString &title, QWidget *parent = nullptr);

    OnboardingLabel *titleLabel() const { return m_title; }

private:
    void restyle();

    OnboardingSymbolLabel *m_icon;
    OnboardingLabel *m_title;
};
