#pragma once

#include "core/Localized.h"
#include "overlay/CompanionVoiceState.h"
#include "overlay/CursorVisibilityMode.h"

#include <QString>

#include <optional>

class AuthManager;
class CompanionPanelSource;
class UserDefaults;

// What the tray panel judges the companion's state from, read afresh on every render, and the rules that turn it
// into what the panel shows: the status word in the header, the status message beneath it and which sections
// appear. Each rule walks its own fixed order and the first row that holds wins. Plain values, no side effects.
struct CompanionPanelStatus {
    // The status message: a card with a title and a body, or a single hint line (`title`).
    struct Message {
        bool isCard = true;
        LocalizedText title;
        LocalizedText body;
    };

    static inline const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");

    bool configured = false;
    bool signedIn = false;
    bool accountLoading = false;
    bool onboarded = false;
    bool permissionsReady = false;
    bool pushToTalkProblem = false;
    std::optional<LocalizedText> voiceInputProblem; // why the last question could not be heard
    bool isOverlayVisible = false;
    CompanionVoiceState voiceState = CompanionVoiceState::idle;
    CursorVisibilityMode cursorVisibilityMode = CursorVisibilityMode::visible;
    QString shortcut; // the push-to-talk shortcut as the hint names it ("ctrl + alt")

    static CompanionPanelStatus read(
        const CompanionPanelSource &companion, const AuthManager &auth, const UserDefaults &defaults);

    bool showsSettingsRows() const { return configured && signedIn && onboarded && permissionsReady; }
    bool showsAccountActions() const { return !(configured && !accountLoading && signedIn); }
    bool showsPermissionSection() const { return configured && signedIn && (!permissionsReady || pushToTalkProblem); }
    bool showsStartButton() const { return configured && signedIn && !onboarded && permissionsReady; }

    // The header's one-word status.
    LocalizedText statusWord() const;
    Message message() const;
};
