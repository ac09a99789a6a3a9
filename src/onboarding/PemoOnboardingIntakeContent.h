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
QString eyebrow(PemoOnboardingIntakeStep step, AssistantLanguageOption language);
QString stepTitle(PemoOnboardingIntakeStep step, AssistantLanguageOption language);

QString primaryButtonTitle(bool isSave, AssistantLanguageOption language);
QString namePlaceholder(AssistantLanguageOption language);

QList<LanguageCard> languageCards(AssistantLanguageOption language);

// The channels offered, in tile order; the others may still be stored in a draft.
QList<PemoOnboardingHowDidYouHearOption> offeredHowDidYouHearOptions();
QString howDidYouHearIconName(PemoOnboardingHowDidYouHearOption option);
// The channel's name on its tile; brand names read the same in both languages. The stored value stays the raw one.
QString howDidYouHearTitle(PemoOnboardingHowDidYouHearOption option, AssistantLanguageOption language);

QList<TrustRow> trustRows(AssistantLanguageOption language);
QString researchLoadingText(AssistantLanguageOption language);
QString researchSummaryText(const PemoOnboardingContextReport &report, AssistantLanguageOption language);
// The tiles of what the research found, their labels and lists in `language` (the organisation as found).
QList<OnboardingSignalTileData> researchSignalTiles(
    const PemoOnboardingContextReport &report, AssistantLanguageOption language);
QList<OnboardingSignalTileData> loadingSignalTiles(AssistantLanguageOption language);

QString goalLoadingText(AssistantLanguageOption language);
// The symbol of a goal: the first keyword group found in the lower-cased text, "sparkles" when none is.
QString goalIconName(const QString &goal);
// A suggested goal as the screen shows it; the draft keeps the suggestion itself.
QString goalSuggestionTitle(const QString &suggestion, AssistantLanguageOption language);
inline const QString otherGoalIconName = QStringLiteral("pencil.and.outline");
QString otherGoalTitle(AssistantLanguageOption language);
QString otherGoalRationale(AssistantLanguageOption language);
QString goalEditorPlaceholder(AssistantLanguageOption language);

QString contextSourcesHint(AssistantLanguageOption language);
// The source's name on its card and pill; the stored value and the research's sentences keep the raw one.
QString contextSourceTitle(PemoOnboardingContextSource source, AssistantLanguageOption language);
QList<SourceCard> sourceCards(AssistantLanguageOption language);
QString recommendationBannerTitle(AssistantLanguageOption language);

// The preset's name on its stop; the stored value stays the raw one.
QString personalityTitle(PemoPersonalityPreset preset, AssistantLanguageOption language);
QString personalityDescription(PemoPersonalityPreset preset, AssistantLanguageOption language);
QString personalityHint(AssistantLanguageOption language);

} // namespace PemoOnboardingIntakeContent
