#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Localized.h"
#include "voice/BuddyPushToTalkShortcut.h"

#include <QList>
#include <QString>

#include <optional>

// What the permissions screen shows: its header and its rows, worked out from the companion manager's published
// permission flags (never from the system itself). The home tab shows header and rows while something is missing;
// the settings tab's Permissions card shows the same rows without the header. No widget here.
//
// On X11 the desktop grants input monitoring, window access and screen reading to every application, and Linux
// sound servers have no per-application microphone grant; a granted row of those kinds says so in plain words,
// since the macOS names alone would leave a Linux user wondering what was granted, and by whom.
class PermissionsScreenModel
{
public:
    enum class RowKind { microphone, inputMonitoring, installFirst, accessibility, screenRecording, screenContent };

    // What a row's button does.
    enum class Action {
        requestMicrophoneAccess,
        requestInputMonitoringAccess,
        moveAppToApplications,
        openApplicationsFolder,
        requestAccessibilityAccess,
        requestScreenRecordingAccess,
        requestScreenContentAccess,
    };

    struct Inputs {
        AssistantLanguageOption language = AssistantLanguageOption::latinAmericanSpanish;
        // Read from the user defaults when the screen is built.
        bool hasCompletedOnboarding = false;
        std::optional<QString> globalPushToTalkStatusMessage;
        BuddyPushToTalkShortcut::ShortcutConfiguration selectedPushToTalkShortcut;
        bool hasMicrophonePermission = false;
        bool hasInputMonitoringPermission = false;
        bool requiresInstallToApplicationsBeforeGrantingAccessibility = false;
        bool hasAccessibilityPermission = false;
        bool hasScreenRecordingPermission = false;
        bool hasScreenContentPermission = false;
    };

    struct Button {
        QString title;
        Action action = Action::requestMicrophoneAccess;
    };

    struct Row {
        RowKind kind = RowKind::microphone;
        // The design kit's symbol name.
        QString icon;
        QString title;
        std::optional<QString> description;
        // None for the install row, which is never ready.
        std::optional<bool> granted;
        // Shown while the row is not granted.
        Button primary;
        std::optional<Button> secondary;

        bool isGranted() const { return granted.value_or(false); }
    };

    struct Header {
        QString title;
        QString subtitle;
    };

    static inline const LocalizedText readyBadgeText { QStringLiteral("Ready"), QStringLiteral("Listo") };

    // Before the first-run onboarding the screen introduces the permissions; after it, it reports what went missing.
    static Header header(const Inputs &inputs);
    // Top to bottom.
    static QList<Row> rows(const Inputs &inputs);
};
