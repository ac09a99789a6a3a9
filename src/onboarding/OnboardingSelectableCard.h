#pragma once

#include "onboarding/OnboardingSelectableButton.h"

#include <optional>

class OnboardingLabel;
class OnboardingSymbolLabel;

// A wide choice: symbol, a one-line title, an optional wrapping subtitle and, when asked, a trailing check
// ("circle" until selected, "checkmark.circle.fill" once selected).
class OnboardingSelectableCard : public OnboardingSelectableButton
{
    Q_OBJECT

public:
    OnboardingSelectableCard(const QString &objectName, const QString &iconName, const QString &title,
        const std::optional<QString> &subtitle, bool showsCheck, QWidget *parent = nullptr);

    void setTexts(const QString &title, const std::optional<QString> &subtitle);
    OnboardingSymbolLabel *checkSymbol() const { return m_check; }
    OnboardingLabel *titleLabel() const { return m_title; }
    OnboardingLabel *subtitleLabel() const { return m_subtitle; }

private:
    void restyle();

    OnboardingSymbolLabel *m_icon;
    OnboardingLabel *m_title;
    OnboardingLabel *m_subtitle;
    OnboardingSymbolLabel *m_check = nullptr;
};
