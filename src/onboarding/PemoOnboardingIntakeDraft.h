#pragma once

#include "core/AssistantLanguageOption.h"
#include "onboarding/PemoOnboardingContextSource.h"
#include "onboarding/PemoOnboardingHowDidYouHearOption.h"
#include "services/PemoPersonalityPreset.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The answers of the intake questionnaire. Language and personality are kept as the raw strings that were chosen
// or stored (a stored draft may hold any text there); whoever applies them maps them back. Nothing of it leaves
// the machine: it lives in the user defaults as a small JSON object.
struct PemoOnboardingIntakeDraft {
    QString preferredName; // as typed, not trimmed
    QString preferredAssistantLanguageRawValue;
    std::optional<PemoOnboardingHowDidYouHearOption> howDidYouHear;
    QString primaryGoal;
    QList<PemoOnboardingContextSource> selectedContextSources; // in the order they were added
    std::optional<QString> selectedPersonalityPresetRawValue;

    // Keeps each source at its first position and drops later repeats. Assigning the field later, or decoding,
    // keeps the list as given.
    PemoOnboardingIntakeDraft(QString name, QString languageRawValue,
        std::optional<PemoOnboardingHowDidYouHearOption> channel, QString goal,
        QList<PemoOnboardingContextSource> sources, std::optional<QString> personalityPresetRawValue);

    // Empty answers in the assistant language of the moment this is first asked for in the process; later
    // language changes do not change it.
    static const PemoOnboardingIntakeDraft &defaultDraft();

    // The language the draft names; the application's current one when it names none.
    AssistantLanguageOption assistantLanguage() const;
    // The preset the draft names; `warm` when it holds none or one that names no preset.
    PemoPersonalityPreset personalityPreset() const;

    // The stored form: a compact JSON object with "preferredName", "preferredAssistantLanguageRawValue",
    // "primaryGoal" and "selectedContextSources" always, "howDidYouHear" and "selectedPersonalityPresetRawValue"
    // only when set. None when a text cannot be written as UTF-8 (it holds a lone surrogate): writing it anyway
    // would store something else than the draft.
    std::optional<QByteArray> encoded() const;

    // Reads the stored form. None, as a whole, when the bytes are not a JSON object, a required member is missing
    // or of another type, a text is not valid Unicode, or the channel or a source is not one of the raw values.
    // The two optional members may be missing or null; unknown members are ignored; the language and preset
    // texts are taken as they are; repeated sources are kept.
    static std::optional<PemoOnboardingIntakeDraft> decoded(const QByteArray &bytes);

    // All six fields; the sources in order.
    friend bool operator==(const PemoOnboardingIntakeDraft &, const PemoOnboardingIntakeDraft &) = default;
};
