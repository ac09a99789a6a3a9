#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Localized.h"
#include "overlay/CompanionVoiceState.h"
#include "overlay/CursorVisibilityMode.h"

#include <QColor>

#include <optional>

class AuthManager;
class CompanionManager;
class UserDefaults;

// What the main window judges the user's state from, read afresh on every render, and the rules that turn it into
// what the window shows: the intake test, the home headline, the status chip and the home body. Each rule walks its
// own fixed order and the first row that holds wins. Plain values, no side effects.
struct MainWindowReadiness {
    // Which state the home body shows.
    enum class HomeBody {
        setupIncomplete,
        accountSyncing,
        accountCard,
        onboardingIntake,
        permissions,
        ready,
        readyToStart
    };

    // The status chip: its text and the colour of its dot.
    struct StatusChip {
        LocalizedText label;
        QColor dotColor;
    };

    static inline const QString hasCompletedRedesignOnboardingKey = QStringLiteral("hasCompletedRedesignOnboarding");
    static inline const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");

    bool isSupabaseConfigured = false;
    bool isAccountSyncing = false; // the initial session is still loading
    bool isAwaitingPasswordResetCompletion = false;
    bool isSignedIn = false;
    bool hasCompletedRedesignOnboarding = false; // the in-window intake, once per installation
    bool hasCompletedOnboarding = false; // the companion's own onboarding (Start)
    bool hasAllRequiredPermissions = false;
    bool hasPushToTalkProblem = false; // the companion reports why push-to-talk cannot run
    bool isOverlayVisible = false;
    CompanionVoiceState voiceState = CompanionVoiceState::idle;
    CursorVisibilityMode cursorVisibilityMode = CursorVisibilityMode::visible;
    std::optional<LocalizedText> voiceInputProblem; // why the last question could not be heard

    static MainWindowReadiness read(
        const CompanionManager &companion, const AuthManager &auth, const UserDefaults &defaults);

    // The intake takes the whole window: configured, not syncing, no recovery pending, signed in, intake not done.
    bool shouldShowRedesignOnboarding() const;
    LocalizedText homeHeadline() const;
    StatusChip homeStatus() const;
    // Beneath the chip: why the last question was not heard, for as long as that stands, on every home past the
    // account and the intake.
    std::optional<LocalizedText> homeProblem() const;
    HomeBody homeBody() const;
};
