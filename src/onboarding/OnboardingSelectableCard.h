#pragma once

#include "onboarding/OnboardingSelectableButton.h"

#include <optional>

class DSLabel;
class OnboardingSymbolLabel;

// A wide choice: symbol, a one-line title, an optional wrapping subtitle and, when asked, a trailing check
// ("circle" until selected, "checkmark.circle.fill" once selected).
class OnboardingSelectableCard : public OnboardingSelectableButton
{
    Q_OBJECT

public:
    OnboardingSelectableCard(const QString &objectName, const QString &iconName, const QString &title,
        const std::optional<QString> &subtitle, bool showsCheck, Scheduler &scheduler, QWidget *parent = nullptr);

    void setTexts(const QString &title, const std::optional<QString> &subtitle);
    OnboardingSymbolLabel *checkSymbol() const { return m_check; }
    DSLabel *titleLabel() const { return m_title; }
    DSLabel *subtitleLabel() const { return m_subtitle; }

private:
    void restyle();

    OnboardingSymbolLabel *m_icon;
    DSLabel *m_title;
    DSLabel *m_subtitle;
    OnboardingSymbolLabel *m_check = nullptr;
};
