#pragma once

#include "core/AssistantLanguageOption.h"
#include "onboarding/OnboardingSignalTileData.h"
#include "onboarding/PemoOnboardingContextReport.h"
#include "onboarding/PemoOnboardingContextSource.h"
#include "onboarding/PemoOnboardingHowDidYouHearOption.h"
#include "onboarding/PemoOnboardingIntakeStep.h"
#include "services/PemoPersonalityPreset.h"

#include <QList>
#include <QString>

// The fixed texts and symbols of the intake questionnaire's steps, in English or Spanish. Pure functions: the
// questionnaire's controller and its widgets read them, and tests check them without widgets.
namespace PemoOnboardingIntakeContent {

struct LanguageCard {
    AssistantLanguageOption option;
    QString iconName;
    QString title;
    QString subtitle;
};

struct SourceCard {
    PemoOnboardingContextSource source;
    QString iconName;
    QString title;
    QString subtitle;
};

struct TrustRow {
    QString iconName;
    QString title;
    QString detail;
};

// The step header's symbol, eyebrow and title.
QString headerIconName(PemoOnboardingIntakeStep step);
QString eyebrow(PemoOnboardingIntakeStep step, bool spanish);
QString stepTitle(PemoOnboardingIntakeStep step, bool spanish);

QString primaryButtonTitle(bool isSave, bool spanish);
QString namePlaceholder(bool spanish);

QList<LanguageCard> languageCards(bool spanish);

// The channels offered, in tile order; the others may still be stored in a draft.
QList<PemoOnboardingHowDidYouHearOption> offeredHowDidYouHearOptions();
QString howDidYouHearIconName(PemoOnboardingHowDidYouHearOption option);

QList<TrustRow> trustRows(bool spanish);
QString researchLoadingText(bool spanish);
QString researchSummaryText(const PemoOnboardingContextReport &report, bool spanish);
QList<OnboardingSignalTileData> researchSignalTiles(const PemoOnboardingContextReport &report, bool spanish);
QList<OnboardingSignalTileData> loadingSignalTiles(bool spanish);

QString goalLoadingText(bool spanish);
// The symbol of a goal: the first keyword group found in the lower-cased text, "sparkles" when none is.
QString goalIconName(const QString &goal);
inline const QString otherGoalIconName = QStringLiteral("pencil.and.outline");
QString otherGoalTitle(bool spanish);
QString otherGoalRationale(bool spanish);
QString goalEditorPlaceholder(bool spanish);

QString contextSourcesHint(bool spanish);
QList<SourceCard> sourceCards();
QString recommendationBannerTitle();

QString personalityTitle(PemoPersonalityPreset preset);
QString personalityDescription(PemoPersonalityPreset preset, bool spanish);
QString personalityHint(bool spanish);

} // namespace PemoOnboardingIntakeContent
