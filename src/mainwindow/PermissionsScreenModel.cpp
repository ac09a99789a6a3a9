#include "mainwindow/PermissionsScreenModel.h"

namespace {

using Action = PermissionsScreenModel::Action;
using Row = PermissionsScreenModel::Row;
using RowKind = PermissionsScreenModel::RowKind;

// Said of a granted row whose grant the Linux desktop gives every application.
const LocalizedText nothingToTurnOnForKeyboard {
    QStringLiteral("X11 lets apps read the keyboard, so there is nothing to turn on."),
    QStringLiteral("X11 deja que las apps lean el teclado, así que no hay nada que activar."),
};
const LocalizedText nothingToTurnOnForWindows {
    QStringLiteral("X11 lets apps see and arrange windows, so there is nothing to turn on."),
    QStringLiteral("X11 deja que las apps vean y ordenen ventanas, así que no hay nada que activar."),
};
const LocalizedText nothingToTurnOnForScreen {
    QStringLiteral("X11 lets apps read the screen, so there is nothing to turn on."),
    QStringLiteral("X11 deja que las apps lean la pantalla, así que no hay nada que activar."),
};
const LocalizedText nothingToTurnOnForMicrophone {
    QStringLiteral("Linux sound servers ask no separate permission for the microphone."),
    QStringLiteral("En Linux el servidor de sonido no pide un permiso aparte para el micrófono."),
};

QString sentence(const QString &first, const QString &second)
{
    QString text = first;
    if (!text.endsWith(QLatin1Char('.'))) {
        text += QLatin1Char('.');
    }
    return text + QLatin1Char(' ') + second;
}

} // namespace

PermissionsScreenModel::Header PermissionsScreenModel::header(const Inputs &inputs)
{
    const AssistantLanguageOption language = inputs.language;
    if (inputs.hasCompletedOnboarding) {
        return {
            localized(language, QStringLiteral("Missing permissions"), QStringLiteral("Faltan permisos")),
            inputs.globalPushToTalkStatusMessage
                ? *inputs.globalPushToTalkStatusMessage
                : localized(language,
                    QStringLiteral("Some permissions were revoked. Enable the options below to keep using Pemo."),
                    QStringLiteral("Algunos permisos se revocaron. Activa los de abajo para seguir usando Pemo.")),
        };
    }
    return {
        localized(language, QStringLiteral("Pemo needs a few permissions"), QStringLiteral("Pemo necesita unos permisos")),
        localized(language,
            QStringLiteral("Nothing runs in the background. Pemo only captures your screen when you press the shortcut."),
            QStringLiteral("Nada corre en segundo plano. Pemo solo toma una captura cuando presionas el atajo.")),
    };
}

QList<PermissionsScreenModel::Row> PermissionsScreenModel::rows(const Inputs &inputs)
{
    const AssistantLanguageOption language = inputs.language;
    const auto text = [language](const QString &english, const QString &spanish) {
        return localized(language, english, spanish);
    };
    const QString enable = text(QStringLiteral("Enable"), QStringLiteral("Activar"));
    QList<Row> rows;

    Row microphone;
    microphone.kind = RowKind::microphone;
    microphone.icon = QStringLiteral("mic");
    microphone.title = text(QStringLiteral("Microphone"), QStringLiteral("Micrófono"));
    microphone.granted = inputs.hasMicrophonePermission;
    if (inputs.hasMicrophonePermission) {
        microphone.description = nothingToTurnOnForMicrophone.in(language);
    }
    microphone.primary = { enable, Action::requestMicrophoneAccess };
    rows.append(microphone);

    Row inputMonitoring;
    inputMonitoring.kind = RowKind::inputMonitoring;
    inputMonitoring.icon = QStringLiteral("keyboard");
    inputMonitoring.title = text(QStringLiteral("Input Monitoring"), QStringLiteral("Monitoreo de Entrada"));
    const QString keys = inputs.selectedPushToTalkShortcut.displayParts().join(QStringLiteral(" + "));
    QString inputMonitoringDescription
        = text(QStringLiteral("Needed so ") + keys + QStringLiteral(" works while Pemo is in the background."),
            QStringLiteral("Necesario para que ") + keys + QStringLiteral(" funcione cuando pemo está en segundo plano."));
    if (inputs.hasInputMonitoringPermission) {
        inputMonitoringDescription = sentence(inputMonitoringDescription, nothingToTurnOnForKeyboard.in(language));
    }
    inputMonitoring.description = inputMonitoringDescription;
    inputMonitoring.granted = inputs.hasInputMonitoringPermission;
    inputMonitoring.primary = { enable, Action::requestInputMonitoringAccess };
    rows.append(inputMonitoring);

    if (inputs.requiresInstallToApplicationsBeforeGrantingAccessibility) {
        Row install;
        install.kind = RowKind::installFirst;
        install.icon = QStringLiteral("arrow.down.app");
        install.title = text(QStringLiteral("Install Pemo first"), QStringLiteral("Instala Pemo primero"));
        install.description
            = text(QStringLiteral("Move it to Applications and reopen it before enabling Accessibility."),
                QStringLiteral("Muévelo a Applications y vuelve a abrirlo antes de activar Accesibilidad."));
        install.primary = { text(QStringLiteral("Move app"), QStringLiteral("Mover app")), Action::moveAppToApplications };
        install.secondary = Button { QStringLiteral("Applications"), Action::openApplicationsFolder };
        rows.append(install);
    } else {
        Row accessibility;
        accessibility.kind = RowKind::accessibility;
        accessibility.icon = QStringLiteral("hand.raised");
        accessibility.title = text(QStringLiteral("Accessibility"), QStringLiteral("Accesibilidad"));
        accessibility.granted = inputs.hasAccessibilityPermission;
        if (inputs.hasAccessibilityPermission) {
            accessibility.description = nothingToTurnOnForWindows.in(language);
        }
        accessibility.primary = { enable, Action::requestAccessibilityAccess };
        rows.append(accessibility);
    }

    Row screenRecording;
    screenRecording.kind = RowKind::screenRecording;
    screenRecording.icon = QStringLiteral("rectangle.dashed.badge.record");
    screenRecording.title = text(QStringLiteral("Screen recording"), QStringLiteral("Grabación de pantalla"));
    screenRecording.granted = inputs.hasScreenRecordingPermission;
    screenRecording.description = inputs.hasScreenRecordingPermission
        ? sentence(text(QStringLiteral("It only captures your screen when you use the shortcut"),
                       QStringLiteral("Solo toma una captura cuando usas el atajo")),
            nothingToTurnOnForScreen.in(language))
        : text(QStringLiteral("Close and reopen it after enabling this"),
            QStringLiteral("Ciérrala y ábrela de nuevo después de activarlo"));
    screenRecording.primary = { enable, Action::requestScreenRecordingAccess };
    rows.append(screenRecording);

    if (inputs.hasScreenRecordingPermission) {
        Row screenContent;
        screenContent.kind = RowKind::screenContent;
        screenContent.icon = QStringLiteral("eye");
        screenContent.title = text(QStringLiteral("On-screen content"), QStringLiteral("Contenido en pantalla"));
        screenContent.granted = inputs.hasScreenContentPermission;
        screenContent.primary = { enable, Action::requestScreenContentAccess };
        rows.append(screenContent);
    }
    return rows;
}
