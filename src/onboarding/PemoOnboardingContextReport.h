#pragma once

#include "onboarding/PemoOnboardingContextSource.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The small starting map the context research derives from the account and the questionnaire's answers.
struct PemoOnboardingContextReport {
    QString summary;
    QStringList projectNames; // nothing fills these two yet; the questionnaire shows them when present
    QStringList technologyNames;
    std::optional<QString> organizationName;
    QStringList supportingSignals;
    QStringList goalSuggestions;
    QList<PemoOnboardingContextSource> recommendedContextSources;

    friend bool operator==(const PemoOnboardingContextReport &, const PemoOnboardingContextReport &) = default;
};
