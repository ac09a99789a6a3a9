#pragma once

#include "core/AssistantLanguageOption.h"
#include "onboarding/PemoOnboardingContextReport.h"
#include "onboarding/PemoOnboardingContextSource.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Derives the intake's starting map locally from the account e-mail, the typed name and the ticked sources: no
// file, connection or service is involved, only a list of public e-mail domains and fixed English sentences (the
// goals also have the Spanish form a Spanish screen shows).
// Every function is pure and takes microseconds, so callers run it where they are; any thread may call it.
class PemoOnboardingContextResearchService
{
public:
    PemoOnboardingContextResearchService() = delete;

    // Lower-case domains of public mail providers and relay services: an address there says nothing about the
    // user's organisation.
    static const QSet<QString> &publicEmailDomains();

    // `preferredName` as the caller has it (the intake store trims it first). Never fails: missing or unusable
    // inputs lead to the general texts.
    static PemoOnboardingContextReport makeReport(const QString &preferredName, const std::optional<QString> &email,
        const QList<PemoOnboardingContextSource> &selectedSources);

    // The organisation named by the e-mail's domain ("ana@north-wind.io" gives "North Wind"); none for no e-mail,
    // a public domain or a domain that leaves nothing.
    static std::optional<QString> organizationName(const std::optional<QString> &email);
    static QString makeSummary(const QString &preferredName, const std::optional<QString> &organizationName);
    static QStringList makeSupportingSignals(
        const std::optional<QString> &organizationName, const QList<PemoOnboardingContextSource> &selectedSources);
    static QList<PemoOnboardingContextSource> makeRecommendedSources(
        const std::optional<QString> &organizationName, const QList<PemoOnboardingContextSource> &selectedSources);
    static QStringList makeGoalSuggestions(const QString &preferredName, const std::optional<QString> &organizationName,
        const QList<PemoOnboardingContextSource> &selectedSources);

    // How a screen in `language` shows one of makeGoalSuggestions' goals (the goal itself stays what is picked and
    // kept); a text that is none of them is shown as it is.
    static QString goalSuggestionTitle(const QString &suggestion, AssistantLanguageOption language);

    // "a", "a and b", "a, b, and c".
    static QString naturalList(const QStringList &items);
};
