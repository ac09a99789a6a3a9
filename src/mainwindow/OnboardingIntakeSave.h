#pragma once

#include "core/AssistantLanguageOption.h"

#include <QString>

#include <functional>
#include <optional>

class PemoOnboardingIntakeStore;
struct PemoOnboardingIntakeDraft;

// The intake questionnaire's Save, apart from any widget. Committing applies the draft's language and personality
// at once, falling back to the language in use and to the warm personality where the draft names none we know.
// Saving writes the draft; only a draft that reached the disk completes the intake and clears the account's stored
// draft. A failed save keeps the draft and holds a sentence for the user in the language of that moment.
// Main thread only.
class OnboardingIntakeSave
{
public:
    // What the save reaches besides the store.
    struct Hooks {
        // Sets the assistant language (the companion's setter).
        std::function<void(AssistantLanguageOption)> applyLanguage;
        // The assistant language of the moment, which a failure is reported in.
        std::function<AssistantLanguageOption()> language;
        // Marks the intake completed for this installation.
        std::function<void()> markCompleted;
        // Runs after each change of isSubmitting() or error().
        std::function<void()> changed;
    };

    OnboardingIntakeSave(PemoOnboardingIntakeStore &store, Hooks hooks);

    bool isSubmitting() const { return m_isSubmitting; }
    const std::optional<QString> &error() const { return m_error; }

    // Clears a previous failure and applies the draft's language and personality.
    void commit(const PemoOnboardingIntakeDraft &draft);
    // Writes the store's draft; true when it reached the disk and the intake is completed.
    bool save();

private:
    PemoOnboardingIntakeStore &m_store;
    Hooks m_hooks;
    bool m_isSubmitting = false;
    std::optional<QString> m_error;
};
