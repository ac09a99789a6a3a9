#include "app/CompanionPanelStatus.h"

#include "account/AuthManager.h"
#include "app/CompanionPanelSource.h"
#include "core/UserDefaults.h"
#include "services/AppBundleConfiguration.h"

CompanionPanelStatus CompanionPanelStatus::read(
    const CompanionPanelSource &companion, const AuthManager &auth, const UserDefaults &defaults)
{
    CompanionPanelStatus status;
    status.configured = AppBundleConfiguration::isSupabaseConfigured();
    status.signedIn = auth.isSignedIn();
    status.accountLoading = auth.isLoadingInitialSession();
    // Read afresh, not observed: the next published change brings it in.
    status.onboarded = defaults.boolean(hasCompletedOnboardingKey);
    status.permissionsReady = companion.hasAllRequiredPermissions();
    status.pushToTalkProblem = companion.globalPushToTalkStatusMessage().has_value();
    status.isOverlayVisible = companion.isOverlayVisible();
    status.voiceState = companion.voiceState();
    status.cursorVisibilityMode = companion.cursorVisibilityMode();
    status.shortcut = companion.selectedPushToTalkShortcut().displayParts().join(QStringLiteral(" + "));
    return status;
}

LocalizedText CompanionPanelStatus::statusWord() const
{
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
    if (cursorVisibilityMode == CursorVisibilityMode::hiddenUntilActive) {
        return { QStringLiteral("Hidden"), QStringLiteral("Oculto") };
    }
    return { QStringLiteral("Ready"), QStringLiteral("Listo") };
}

CompanionPanelStatus::Message CompanionPanelStatus::message() const
{
    const auto card
        = [](const char16_t *titleEN, const char16_t *bodyEN, const char16_t *titleES, const char16_t *bodyES) {
              return Message { true, { QString::fromUtf16(titleEN), QString::fromUtf16(titleES) },
                  { QString::fromUtf16(bodyEN), QString::fromUtf16(bodyES) } };
          };
    const auto hint = [](const QString &english, const QString &spanish) {
        return Message { false, { english, spanish }, {} };
    };
    if (!configured) {
        return card(u"Pemo is still getting ready", u"Finish setup from the main window if you need help.",
            u"Pemo todavía se está preparando",
            u"Termina la configuración desde la ventana principal si necesitas ayuda.");
    }
    if (accountLoading) {
        return card(u"Syncing account", u"I’m checking your session and access before turning Pemo on.",
            u"Sincronizando cuenta", u"Estoy revisando tu sesión y tu acceso antes de activar a Pemo.");
    }
    if (!signedIn) {
        return card(u"Sign in in the app",
            u"Account access now lives in the main Pemo window. Sign in there, then come back to this panel.",
            u"Inicia sesión en la app",
            u"La cuenta ahora vive en la ventana principal de Pemo. Entra ahí y luego regresa a este panel.");
    }
    if (onboarded && pushToTalkProblem) {
        return card(u"The hotkey needs attention", u"Pemo still cannot listen for the global hotkey in the background.",
            u"El atajo necesita atención", u"Pemo todavía no puede escuchar el atajo global en segundo plano.");
    }
    if (onboarded && permissionsReady) {
        return hint(QStringLiteral("Hold ") + shortcut + QStringLiteral(" to talk."),
            QStringLiteral("Mantén ") + shortcut + QStringLiteral(" para hablar."));
    }
    if (onboarded) {
        return card(u"Missing permissions", u"Some permissions were revoked. Enable the ones below to keep using Pemo.",
            u"Faltan permisos", u"Algunos permisos se revocaron. Activa los cuatro de abajo para seguir usando Pemo.");
    }
    if (!permissionsReady) {
        return card(u"Pemo needs a few permissions",
            u"Nothing runs in the background. It only captures your screen when you press the shortcut.",
            u"Pemo necesita unos permisos",
            u"Nada corre en segundo plano. Solo toma una captura cuando presionas el atajo.");
    }
    return hint(QStringLiteral("Everything is ready. Press start to meet Pemo."),
        QStringLiteral("Ya está todo listo. Toca empezar para conocer a Pemo."));
}
