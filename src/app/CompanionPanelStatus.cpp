/*
 * Takes a one-time snapshot of the panel's inputs from the companion source, the auth manager and
 * user defaults, then turns it into the header word and the status message. Because read copies
 * each value once, every rule applied during one render sees the same set of flags. statusWord and
 * message test those flags in their own orders and return the first match. Both return English and
 * Spanish pairs and leave the choice of language to the caller.
 */
#include "app/CompanionPanelStatus.h"

#include "account/AuthManager.h"
#include "app/CompanionPanelSource.h"
#include "core/UserDefaults.h"
#include "services/AppBundleConfiguration.h"
#include "voice/VoiceInputNotice.h"

CompanionPanelStatus CompanionPanelStatus::read(
    const CompanionPanelSource &companion, const AuthManager &auth, const UserDefaults &defaults)
{
    CompanionPanelStatus status;
    // Comes from the bundle's configuration, not from the auth manager; when false it outranks
    // every other flag in both rules.
    status.configured = AppBundleConfiguration::isSupabaseConfigured();
    status.signedIn = auth.isSignedIn();
    status.accountLoading = auth.isLoadingInitialSession();
    // Read afresh, not observed: the next published change brings it in.
    status.onboarded = defaults.boolean(hasCompletedOnboardingKey);
    status.permissionsReady = companion.hasAllRequiredPermissions();
    // Only whether a push-to-talk message exists is kept; its text is dropped here.
    status.pushToTalkProblem = companion.globalPushToTalkStatusMessage().has_value();
    status.voiceInputProblem = companion.voiceInputProblem();
    status.isOverlayVisible = companion.isOverlayVisible();
    status.voiceState = companion.voiceState();
    status.cursorVisibilityMode = companion.cursorVisibilityMode();
    // Example: display parts "ctrl" and "alt" become "ctrl + alt", which the hold-to-talk hint
    // embeds.
    status.shortcut = companion.selectedPushToTalkShortcut().displayParts().join(QStringLiteral(" + "));
    return status;
}

LocalizedText CompanionPanelStatus::statusWord() const
{
    // Order: configured, accountLoading, signedIn, then setup (not onboarded, missing permissions
    // or a hotkey problem), then voice activity, then cursor mode. So a signed-in, onboarded user
    // with a push-to-talk problem sees "Setup" even while the overlay is speaking.
    if (!configured) {
        return { QStringLiteral("Backend"), QStringLiteral("Backend") };
    }
    if (accountLoading) {
        return { QStringLiteral("Loading"), QStringLiteral("Carga") };
    }
    if (!signedIn) {
        return { QStringLiteral("Sign in"), QStringLiteral("Accede") };
    }
    if (!onboarded || !permissionsReady || pushToTalkProblem) {
        return { QStringLiteral("Setup"), QStringLiteral("Config.") };
    }
    // The voice state picks the word only while the overlay is visible; a value outside the listed
    // cases leaves the switch and falls through to the cursor and "Ready" checks.
    if (isOverlayVisible) {
        switch (voiceState) {
        case CompanionVoiceState::idle:
            return { QStringLiteral("Active"), QStringLiteral("Activo") };
        case CompanionVoiceState::connecting:
            return { QStringLiteral("Getting ready"), QStringLiteral("Preparando") };
        case CompanionVoiceState::listening:
            return { QStringLiteral("Listening"), QStringLiteral("Escuchando") };
        case CompanionVoiceState::processing:
            return { QStringLiteral("Thinking"), QStringLiteral("Pensando") };
        case CompanionVoiceState::responding:
            return { QStringLiteral("Speaking"), QStringLiteral("Hablando") };
        }
    }
    // Reached with the overlay hidden, or with an unlisted voice state; hidden-until-active mode
    // then shows "Hidden" instead of "Ready".
    if (cursorVisibilityMode == CursorVisibilityMode::hiddenUntilActive) {
        return { QStringLiteral("Hidden"), QStringLiteral("Oculto") };
    }
    return { QStringLiteral("Ready"), QStringLiteral("Listo") };
}

CompanionPanelStatus::Message CompanionPanelStatus::message() const
{
    // A card carries title and body; a hint carries its one line in title and an empty body, which
    // the view reads as the hint text.
    const auto card = [](LocalizedText title, LocalizedText body) {
        return Message { true, std::move(title), std::move(body) };
    };
    const auto hint = [](const QString &english, const QString &spanish) {
        return Message { false, { english, spanish }, {} };
    };
    if (!configured) {
        return card(
            { QStringLiteral("Pemo is still getting ready"), QStringLiteral("Pemo todavía se está preparando") },
            { QStringLiteral("Finish setup from the main window if you need help."),
                QStringLiteral("Termina la configuración desde la ventana principal si necesitas ayuda.") });
    }
    if (accountLoading) {
        return card({ QStringLiteral("Syncing account"), QStringLiteral("Sincronizando cuenta") },
            { QStringLiteral("I’m checking your session and access before turning Pemo on."),
                QStringLiteral("Estoy revisando tu sesión y tu acceso antes de activar a Pemo.") });
    }
    if (!signedIn) {
        return card({ QStringLiteral("Sign in in the app"), QStringLiteral("Inicia sesión en la app") },
            { QStringLiteral(
                  "Account access now lives in the main Pemo window. Sign in there, then come back to this panel."),
                QStringLiteral("La cuenta ahora vive en la ventana principal de Pemo. Entra ahí y luego regresa a "
                               u"este panel.") });
    }
    // After the three account checks, an onboarded user sees the hotkey card first, then the
    // not-heard card (only with all permissions), then the hold-to-talk hint. Example: onboarded,
    // permissions ready, no problems, shortcut "ctrl + alt" gives "Hold ctrl + alt to talk."
    if (onboarded && pushToTalkProblem) {
        return card({ QStringLiteral("The hotkey needs attention"), QStringLiteral("El atajo necesita atención") },
            { QStringLiteral("Pemo still cannot listen for the global hotkey in the background."),
                QStringLiteral("Pemo todavía no puede escuchar el atajo global en segundo plano.") });
    }
    if (onboarded && permissionsReady && voiceInputProblem) {
        // The problem's own text becomes the body under the shared not-heard title.
        return card(VoiceInputNotice::notHeardTitle(), *voiceInputProblem);
    }
    if (onboarded && permissionsReady) {
        return hint(QStringLiteral("Hold ") + shortcut + QStringLiteral(" to talk."),
            QStringLiteral("Mantén ") + shortcut + QStringLiteral(" para hablar."));
    }
    // Onboarded but with permissions now missing; pushToTalkProblem was already handled above.
    if (onboarded) {
        return card({ QStringLiteral("Missing permissions"), QStringLiteral("Faltan permisos") },
            { QStringLiteral("Some permissions were revoked. Enable the ones below to keep using Pemo."),
                QStringLiteral("Algunos permisos se revocaron. Activa los cuatro de abajo para seguir usando Pemo.") });
    }
    // From here the user is not onboarded; the push-to-talk flag no longer matters.
    if (!permissionsReady) {
        return card({ QStringLiteral("Pemo needs a few permissions"), QStringLiteral("Pemo necesita unos permisos") },
            { QStringLiteral(
                  "Nothing runs in the background. It only captures your screen when you press the shortcut."),
                QStringLiteral("Nada corre en segundo plano. Solo toma una captura cuando presionas el atajo.") });
    }
    // Reaching this line means configured, signed in, not onboarded and permissions ready, which
    // is exactly when showsStartButton also holds.
    return hint(QStringLiteral("Everything is ready. Press start to meet Pemo."),
        QStringLiteral("Ya está todo listo. Toca empezar para conocer a Pemo."));
}
