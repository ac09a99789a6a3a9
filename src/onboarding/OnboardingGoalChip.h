#pragma once

#include "onboarding/OnboardingSelectableButton.h"

#include <optional>

class DSLabel;
class OnboardingSymbolLabel;

// A goal to pick: symbol (with a check once selected), a title of at most two lines and an optional rationale
// of at most two lines.
class OnboardingGoalChip : public OnboardingSelectableButton
{
    Q_OBJECT

public:
    OnboardingGoalChip(const QString &objectName, const QString &iconName, const QString &title,
        const std::optional<QString> &rationale, Scheduler &scheduler, QWidget *parent = nullptr);

    void setTexts(const QString &title, const std::optional<QString> &rationale);
    DSLabel *titleLabel() const { return m_title; }

private:
    void restyle();

    OnboardingSymbolLabel *m_icon;
    OnboardingSymbolLabel *m_check;
    DSLabel *m_title;
    DSLabel *m_rationale;
};
