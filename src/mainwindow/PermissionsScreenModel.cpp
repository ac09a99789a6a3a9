/*
 * Turns Inputs into a header and a top-to-bottom list of rows with localized texts, without
 * touching widgets or the system. header() chooses the introduction or the missing-permissions
 * report by the onboarding flag. rows() always gives microphone, input monitoring, then either
 * installFirst or accessibility, then screen recording. The screen content row is added only when
 * screen recording is granted. Granted rows carry a note saying nothing needs turning on, joined
 * to the other text by sentence().
 */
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

// Joins two sentences, adding a period to the first only if it lacks one. "It only captures your
// screen when you use the shortcut" gains a '.', then a space and the note, while the input
// monitoring text already ends in '.'.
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
    // After onboarding, a push-to-talk status message, when present, replaces the "revoked"
    // subtitle as given, without localizing it here.
    if (inputs.hasCompletedOnboarding) {
        return {
            LocalizedText { QStringLiteral("Missing permissions"), QStringLiteral("Faltan permisos") }.in(language),
            inputs.globalPushToTalkStatusMessage
                ? *inputs.globalPushToTalkStatusMessage
                : LocalizedText { QStringLiteral(
                                      "Some permissions were revoked. Enable the options below to keep using Pemo."),
                    QStringLiteral("Algunos permisos se revocaron. Activa los de abajo para seguir usando Pemo.") }
                      .in(language),
        };
    }
    return {
        LocalizedText { QStringLiteral("Pemo needs a few permissions"), QStringLiteral("Pemo necesita unos permisos") }
            .in(language),
        LocalizedText {
            QStringLiteral(
                "Nothing runs in the background. Pemo only captures your screen when you press the shortcut."),
            QStringLiteral("Nada corre en segundo plano. Pemo solo toma una captura cuando presionas el atajo.") }
            .in(language),
    };
}

QList<PermissionsScreenModel::Row> PermissionsScreenModel::rows(const Inputs &inputs)
{
    const AssistantLanguageOption language = inputs.language;
    // Every row's primary button starts with this one title; only the install row renames its
    // button.
    const QString enable = LocalizedText { QStringLiteral("Enable"), QStringLiteral("Activar") }.in(language);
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
    // Yields a description only for a granted row. An ungranted microphone or accessibility row
    // has none, so its widget hides the description label.
    const auto whenGranted = [language](bool granted, const LocalizedText &note) {
        return granted ? std::optional<QString>(note.in(language)) : std::nullopt;
    };

    QList<Row> rows;
    rows.append(row(RowKind::microphone, "mic",
        LocalizedText { QStringLiteral("Microphone"), QStringLiteral("Micrófono") }.in(language),
        inputs.hasMicrophonePermission, Action::requestMicrophoneAccess,
        whenGranted(inputs.hasMicrophonePermission, nothingToTurnOnForMicrophone)));

    // The selected shortcut's parts are joined with " + " into the text, so the description
    // follows whatever shortcut is chosen.
    const QString keys = inputs.selectedPushToTalkShortcut.displayParts().join(QStringLiteral(" + "));
    QString inputMonitoringDescription = LocalizedText { QStringLiteral("Needed so ") + keys
            + QStringLiteral(" works while Pemo is in the background."),
        QStringLiteral("Necesario para que ") + keys + QStringLiteral(" funcione cuando pemo está en segundo plano.") }
                                             .in(language);
    // When granted, the desktop note is appended as a second sentence after the "Needed so…" text.
    if (inputs.hasInputMonitoringPermission) {
        inputMonitoringDescription = sentence(inputMonitoringDescription, nothingToTurnOn.in(language));
    }
    rows.append(row(RowKind::inputMonitoring, "keyboard",
        LocalizedText { QStringLiteral("Input Monitoring"), QStringLiteral("Monitoreo de Entrada") }.in(language),
        inputs.hasInputMonitoringPermission, Action::requestInputMonitoringAccess, inputMonitoringDescription));

    // The install row takes the accessibility row's place. Its granted is empty, so isGranted() is
    // false and its buttons always show.
    if (inputs.requiresInstallToApplicationsBeforeGrantingAccessibility) {
        Row install = row(RowKind::installFirst, "arrow.down.app",
            LocalizedText { QStringLiteral("Install Pemo first"), QStringLiteral("Instala Pemo primero") }.in(language),
            std::nullopt, Action::moveAppToApplications,
            LocalizedText { QStringLiteral("Move it to Applications and reopen it before enabling Accessibility."),
                QStringLiteral("Muévelo a Applications y vuelve a abrirlo antes de activar Accesibilidad.") }
                .in(language));
        install.primary.title = LocalizedText { QStringLiteral("Move app"), QStringLiteral("Mover app") }.in(language);
        // The secondary title reads "Applications" in both languages.
        install.secondary = Button { QStringLiteral("Applications"), Action::openApplicationsFolder };
        rows.append(install);
    } else {
        rows.append(row(RowKind::accessibility, "hand.raised",
            LocalizedText { QStringLiteral("Accessibility"), QStringLiteral("Accesibilidad") }.in(language),
            inputs.hasAccessibilityPermission, Action::requestAccessibilityAccess,
            whenGranted(inputs.hasAccessibilityPermission, nothingToTurnOn)));
    }

    // The description depends on the grant: the capture reassurance plus the desktop note when
    // granted, or the reopen instruction when not.
    rows.append(row(RowKind::screenRecording, "rectangle.dashed.badge.record",
        LocalizedText { QStringLiteral("Screen recording"), QStringLiteral("Grabación de pantalla") }.in(language),
        inputs.hasScreenRecordingPermission, Action::requestScreenRecordingAccess,
        inputs.hasScreenRecordingPermission
            ? sentence(LocalizedText { QStringLiteral("It only captures your screen when you use the shortcut"),
                           QStringLiteral("Solo toma una captura cuando usas el atajo") }
                           .in(language),
                nothingToTurnOn.in(language))
            : LocalizedText { QStringLiteral("Close and reopen it after enabling this"),
                QStringLiteral("Ciérrala y ábrela de nuevo después de activarlo") }
                  .in(language)));

    // On-screen content is listed only after screen recording is granted, and it has no
    // description.
    if (inputs.hasScreenRecordingPermission) {
        rows.append(row(RowKind::screenContent, "eye",
            LocalizedText { QStringLiteral("On-screen content"), QStringLiteral("Contenido en pantalla") }.in(language),
            inputs.hasScreenContentPermission, Action::requestScreenContentAccess));
    }
    return rows;
}
