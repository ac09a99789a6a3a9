/*
 * Turns the auth manager, the companion manager and the stored defaults into a snapshot, then
 * derives the home headline, status chip, problem line and body from it. read() fills every field
 * in one pass. Each derived method is a chain of early returns in which the first matching
 * condition decides, so reordering the tests changes which state wins. homeProblem() is built on
 * homeBody(), so the bodies that hide the problem follow whatever homeBody() picks.
 */
#include "mainwindow/MainWindowReadiness.h"

#include "account/AuthManager.h"
#include "companion/CompanionManager.h"
#include "core/UserDefaults.h"
#include "design/DSColor.h"
#include "mainwindow/MainWindowPalette.h"
#include "services/AppBundleConfiguration.h"
#include "voice/VoiceInputNotice.h"

MainWindowReadiness MainWindowReadiness::read(
    const CompanionManager &companion, const AuthManager &auth, const UserDefaults &defaults)
{
    // Starts from the struct's declared defaults; every field below is then overwritten.
    MainWindowReadiness readiness;
    readiness.isSupabaseConfigured = AppBundleConfiguration::isSupabaseConfigured();
    readiness.isAccountSyncing = auth.isLoadingInitialSession();
    readiness.isAwaitingPasswordResetCompletion = auth.isAwaitingPasswordResetCompletion();
    readiness.isSignedIn = auth.isSignedIn();
    readiness.hasCompletedRedesignOnboarding = defaults.boolean(hasCompletedRedesignOnboardingKey);
    readiness.hasCompletedOnboarding = defaults.boolean(hasCompletedOnboardingKey);
    readiness.hasAllRequiredPermissions = companion.hasAllRequiredPermissions();
    // Only whether the companion has a message matters; its text is not kept.
    readiness.hasPushToTalkProblem = companion.globalPushToTalkStatusMessage().has_value();
    readiness.isOverlayVisible = companion.isOverlayVisible();
    readiness.voiceState = companion.voiceState();
    readiness.cursorVisibilityMode = companion.cursorVisibilityMode();
    readiness.voiceInputProblem = companion.voiceInputProblem();
    return readiness;
}

bool MainWindowReadiness::shouldShowRedesignOnboarding() const
{
    return isSupabaseConfigured && !isAccountSyncing && !isAwaitingPasswordResetCompletion && isSignedIn
        && !hasCompletedRedesignOnboarding;
}

LocalizedText MainWindowReadiness::homeHeadline() const
{
    if (!isSupabaseConfigured) {
        return { QStringLiteral("Let's finish setup."), QStringLiteral("Terminemos la configuración.") };
    }
    if (isAccountSyncing) {
        return { QStringLiteral("Syncing your account..."), QStringLiteral("Sincronizando cuenta...") };
    }
    // homeStatus has no row for a pending reset, so there a signed-in user with a pending reset
    // falls through to the later chip tests.
    if (isAwaitingPasswordResetCompletion) {
        return { QStringLiteral("Let's reset your password."), QStringLiteral("Vamos a cambiar tu contraseña.") };
    }
    if (!isSignedIn) {
        return { QStringLiteral("Let's sign you in."), QStringLiteral("Vamos a iniciar sesión.") };
    }
    if (!hasCompletedOnboarding) {
        return { QStringLiteral("Hi, I'm Pemo."), QStringLiteral("Hola, soy Pemo.") };
    }
    // A hidden overlay, or a visible one that is idle, falls through to the default headline.
    if (isOverlayVisible) {
        switch (voiceState) {
        case CompanionVoiceState::connecting:
            return { QStringLiteral("Getting ready..."), QStringLiteral("Preparando...") };
        case CompanionVoiceState::listening:
            return { QStringLiteral("Listening..."), QStringLiteral("Escuchando...") };
        case CompanionVoiceState::processing:
            return { QStringLiteral("Thinking..."), QStringLiteral("Pensando...") };
        case CompanionVoiceState::responding:
            return { QStringLiteral("Speaking..."), QStringLiteral("Hablando...") };
        case CompanionVoiceState::idle:
            break;
        }
    }
    return { QStringLiteral("I'm here."), QStringLiteral("Aquí estoy.") };
}

MainWindowReadiness::StatusChip MainWindowReadiness::homeStatus() const
{
    const QColor &amber = DSColor::warningAmber();
    const QColor &blue = MainWindowPalette::pemoBlue();
    if (!isSupabaseConfigured) {
        return { { QStringLiteral("Preparing"), QStringLiteral("Preparando") }, amber };
    }
    if (isAccountSyncing) {
        return { { QStringLiteral("Loading"), QStringLiteral("Cargando") }, blue };
    }
    if (!isSignedIn) {
        return { { QStringLiteral("Sign in"), QStringLiteral("Accede") }, amber };
    }
    // Example: signed in, onboarded, all permissions granted, but with a push-to-talk message
    // present, this gives amber "Setting up", matching the permissions body that homeBody picks.
    if (!hasCompletedOnboarding || !hasAllRequiredPermissions || hasPushToTalkProblem) {
        return { { QStringLiteral("Setting up"), QStringLiteral("Configurando") }, amber };
    }
    if (isOverlayVisible) {
        switch (voiceState) {
        case CompanionVoiceState::idle:
            return { { QStringLiteral("Active"), QStringLiteral("Activo") }, DSColor::successGreen() };
        case CompanionVoiceState::connecting:
            return { { QStringLiteral("Getting ready"), QStringLiteral("Preparando") }, blue };
        case CompanionVoiceState::listening:
            return { { QStringLiteral("Listening"), QStringLiteral("Escuchando") }, blue };
        case CompanionVoiceState::processing:
            return { { QStringLiteral("Thinking"), QStringLiteral("Pensando") }, blue };
        case CompanionVoiceState::responding:
            return { { QStringLiteral("Speaking"), QStringLiteral("Hablando") }, blue };
        }
    }
    // Reached when the overlay is hidden, or when its voice state matches none of the cases above.
    if (cursorVisibilityMode == CursorVisibilityMode::hiddenUntilActive) {
        return { { QStringLiteral("Hidden"), QStringLiteral("Oculto") }, DSColor::neutralGrey() };
    }
    return { { QStringLiteral("Ready"), QStringLiteral("Listo") }, DSColor::neutralGrey() };
}

std::optional<LocalizedText> MainWindowReadiness::homeProblem() const
{
    const HomeBody body = homeBody();
    // The problem line is withheld on the setup, syncing, sign-in and intake bodies. It shows on
    // permissions, ready and readyToStart.
    if (!voiceInputProblem || body == HomeBody::setupIncomplete || body == HomeBody::accountSyncing
        || body == HomeBody::accountCard || body == HomeBody::onboardingIntake) {
        return std::nullopt;
    }
    return VoiceInputNotice::notHeardParagraph(*voiceInputProblem);
}

MainWindowReadiness::HomeBody MainWindowReadiness::homeBody() const
{
    if (!isSupabaseConfigured) {
        return HomeBody::setupIncomplete;
    }
    if (isAccountSyncing) {
        return HomeBody::accountSyncing;
    }
    if (isAwaitingPasswordResetCompletion || !isSignedIn) {
        return HomeBody::accountCard;
    }
    // The intake is tested before permissions, so a user missing both sees the intake first. The
    // conditions up to here mirror shouldShowRedesignOnboarding, which lets the intake take the
    // window.
    if (!hasCompletedRedesignOnboarding) {
        return HomeBody::onboardingIntake;
    }
    if (!hasAllRequiredPermissions || hasPushToTalkProblem) {
        return HomeBody::permissions;
    }
    // Example: intake done and permissions granted, but the companion's onboarding not done, gives
    // readyToStart with Start. Once that onboarding is done, the same state gives ready.
    if (hasCompletedOnboarding) {
        return HomeBody::ready;
    }
    return HomeBody::readyToStart;
}
