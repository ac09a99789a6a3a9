#pragma once

#include "onboarding/OnboardingSelectableButton.h"

class DSLabel;
class OnboardingSymbolLabel;

// A small choice: symbol and a title on one line where it fits; a longer title ("Friend or word of mouth" in a
// narrow column) takes a second line rather than being cut, and only a text longer still ends in an ellipsis.
class OnboardingCompactOptionTile : public OnboardingSelectableButton
{
    Q_OBJECT

public:
    OnboardingCompactOptionTile(const QString &objectName, const QString &iconName, const QString &title,
        Scheduler &scheduler, QWidget *parent = nullptr);

    DSLabel *titleLabel() const { return m_title; }
    void setTitle(const QString &title);

private:
    void restyle();

    OnboardingSymbolLabel *m_icon;
    DSLabel *m_title;
};
