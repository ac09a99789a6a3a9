#include "mainwindow/PermissionsScreenModel.h"

namespace {

using Action = PermissionsScreenModel::Action;
using Row = PermissionsScreenModel::Row;
using RowKind = PermissionsScreenModel::RowKind;

// Said of a granted row whose grant the Linux desktop gives every application.
const LocalizedText nothingToTurnOn {
    QStringLiteral("Your desktop already allows this; nothing to turn on."),
    QStringLiteral("Tu escritorio ya lo permite; no hay nada que activar."),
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
        localized(
            language, QStringLiteral("Pemo needs a few permissions"), QStringLiteral("Pemo necesita unos permisos")),
        localized(language,
            QStringLiteral(
                "Nothing runs in the background. Pemo only captures your screen when you press the shortcut."),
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
    // A permission row with its "Enable" button; `granted` none for a row that is never ready.
    const auto row = [&](RowKind kind, const char *icon, const QString &title, std::optional<bool> granted,
                         Action action, std::optional<QString> description = std::nullopt) {
        Row result;
        result.kind = kind;
        result.icon = QString::fromLatin1(icon);
        result.title = title;
        result.granted = granted;
        result.description = std::move(description);
        result.primary = { enable, action };
        return result;
    };
    const auto whenGranted = [language](bool granted, const LocalizedText &note) {
        return granted ? std::optional<QString>(note.in(language)) : std::nullopt;
    };

    QList<Row> rows;
    rows.append(row(RowKind::microphone, "mic", text(QStringLiteral("Microphone"), QStringLiteral("Micrófono")),
        inputs.hasMicrophonePermission, Action::requestMicrophoneAccess,
        whenGranted(inputs.hasMicrophonePermission, nothingToTurnOnForMicrophone)));

    const QString keys = inputs.selectedPushToTalkShortcut.displayParts().join(QStringLiteral(" + "));
    QString inputMonitoringDescription = text(
        QStringLiteral("Needed so ") + keys + QStringLiteral(" works while Pemo is in the background."),
        QStringLiteral("Necesario para que ") + keys + QStringLiteral(" funcione cuando pemo está en segundo plano."));
    if (inputs.hasInputMonitoringPermission) {
        inputMonitoringDescription = sentence(inputMonitoringDescription, nothingToTurnOn.in(language));
    }
    rows.append(row(RowKind::inputMonitoring, "keyboard",
        text(QStringLiteral("Input Monitoring"), QStringLiteral("Monitoreo de Entrada")),
        inputs.hasInputMonitoringPermission, Action::requestInputMonitoringAccess, inputMonitoringDescription));

    if (inputs.requiresInstallToApplicationsBeforeGrantingAccessibility) {
        Row install = row(RowKind::installFirst, "arrow.down.app",
            text(QStringLiteral("Install Pemo first"), QStringLiteral("Instala Pemo primero")), std::nullopt,
            Action::moveAppToApplications,
            text(QStringLiteral("Move it to Applications and reopen it before enabling Accessibility."),
                QStringLiteral("Muévelo a Applications y vuelve a abrirlo antes de activar Accesibilidad.")));
        install.primary.title = text(QStringLiteral("Move app"), QStringLiteral("Mover app"));
        install.secondary = Button { QStringLiteral("Applications"), Action::openApplicationsFolder };
        rows.append(install);
    } else {
        rows.append(row(RowKind::accessibility, "hand.raised",
            text(QStringLiteral("Accessibility"), QStringLiteral("Accesibilidad")), inputs.hasAccessibilityPermission,
            Action::requestAccessibilityAccess,
            whenGranted(inputs.hasAccessibilityPermission, nothingToTurnOn)));
    }

    rows.append(row(RowKind::screenRecording, "rectangle.dashed.badge.record",
        text(QStringLiteral("Screen recording"), QStringLiteral("Grabación de pantalla")),
        inputs.hasScreenRecordingPermission, Action::requestScreenRecordingAccess,
        inputs.hasScreenRecordingPermission
            ? sentence(text(QStringLiteral("It only captures your screen when you use the shortcut"),
                           QStringLiteral("Solo toma una captura cuando usas el atajo")),
                nothingToTurnOn.in(language))
            : text(QStringLiteral("Close and reopen it after enabling this"),
                QStringLiteral("Ciérrala y ábrela de nuevo después de activarlo"))));

    if (inputs.hasScreenRecordingPermission) {
        rows.append(row(RowKind::screenContent, "eye",
            text(QStringLiteral("On-screen content"), QStringLiteral("Contenido en pantalla")),
            inputs.hasScreenContentPermission, Action::requestScreenContentAccess));
    }
    return rows;
}
