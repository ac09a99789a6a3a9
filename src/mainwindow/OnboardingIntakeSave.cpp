#include "mainwindow/OnboardingIntakeSave.h"

#include "core/Localized.h"
#include "core/UserDefaults.h"
#include "onboarding/PemoOnboardingIntakeStore.h"
#include "services/AppBundleConfiguration.h"

namespace {

const LocalizedText saveErrorText { QStringLiteral("I could not save this setup yet. Please try again."),
    QStringLiteral("No pude guardar esta configuración todavía. Inténtalo de nuevo.") };

} // namespace

OnboardingIntakeSave::OnboardingIntakeSave(PemoOnboardingIntakeStore &store, Hooks hooks)
    : m_store(store)
    , m_hooks(std::move(hooks))
{
}

void OnboardingIntakeSave::commit(const PemoOnboardingIntakeDraft &draft)
{
    m_error.reset();
    m_hooks.applyLanguage(draft.assistantLanguage());
    AppBundleConfiguration::saveSelectedPersonalityPreset(draft.personalityPreset());
    m_hooks.changed();
}

bool OnboardingIntakeSave::save()
{
    m_isSubmitting = true;
    m_hooks.changed();
    std::optional<QString> pendingError;
    // The draft, with the language and personality applied at commit, must be on disk before the intake counts as
    // done; a completion flag that fails to reach it is written by the settings' own retries.
    const bool saved = m_store.persist();
    if (saved) {
        m_hooks.markCompleted();
        m_store.reset();
        UserDefaults::standard().sync();
    } else {
        pendingError = saveErrorText.in(m_hooks.language());
    }
    m_error = pendingError;
    m_isSubmitting = false;
    m_hooks.changed();
    return saved;
}
