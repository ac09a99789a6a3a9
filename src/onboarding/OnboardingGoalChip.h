#pragma once

#include "onboarding/OnboardingSelectableButton.h"

#include <optional>

class OnboardingLabel;
class OnboardingSymbolLabel;

// A goal to pick: symbol (with a check once selected), a title of at most two lines and an optional rationale
// of at most two lines.
class OnboardingGoalChip : public OnboardingSelectableButton
{
    Q_OBJECT

public:
    OnboardingGoalChip(const QString &objectName, const QString &iconName, const QString &title,
        const std::optional<QString> &rationale, QWidget *parent = nullptr);

    void setTexts(const QString &title, const std::optional<QString> &rationale);
    OnboardingLabel *titleLabel() const { return m_title; }

private:
    void restyle();

    OnboardingSymbolLabel *m_icon;
    OnboardingSymbolLabel *m_check;
    OnboardingLabel *m_title;
    OnboardingLabel *m_rationale;
};
