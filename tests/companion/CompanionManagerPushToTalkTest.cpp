#include "CompanionManagerFixture.h"
#include "core/NotificationCenter.h"

namespace {

using State = CompanionVoiceState;

class CompanionManagerPushToTalkTest : public CompanionManagerFixture
{
};

} // namespace

TEST_F(CompanionManagerPushToTalkTest, ConstructionStartsNothing)
{
    makeManager();
    scheduler.runPending();
    EXPECT_EQ(keys.startCount, 0);
    EXPECT_TRUE(overlayTrace->isEmpty());
    EXPECT_FALSE(manager->isAccessibilityCheckTimerRunning());
    EXPECT_EQ(manager->voiceState(), State::idle);
    EXPECT_EQ(backend.requests().size(), 0);
}

TEST_F(CompanionManagerPushToTalkTest, StartShowsTheBuddyWithTheLaunchWaveAndListensToTheShortcut)
{
    startSignedIn();
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("show+wave") });
    EXPECT_TRUE(manager->isOverlayVisible());
    EXPECT_EQ(keys.startCount, 1);
    EXPECT_TRUE(manager->isGlobalPushToTalkMonitorRunning());
    EXPECT_EQ(manager->globalPushToTalkStatusMessage(), std::nullopt);
    EXPECT_TRUE(manager->isAccessibilityCheckTimerRunning());
    // The language-model client exists and warms its connection before the first question.
    ASSERT_TRUE(backend.waitForRequests(1));
    EXPECT_EQ(backend.requests().first().method, QByteArray("HEAD"));
}

TEST_F(CompanionManagerPushToTalkTest, GreetingIsAnsweredWithoutTheModel)
{
    startSignedIn();
    const int waves = manager->handWaveTriggerCounter();
    ask(QStringLiteral("¡Hola, Pemo!"));
    EXPECT_EQ(manager->handWaveTriggerCounter(), waves + 1);
    EXPECT_EQ(manager->lastTranscript(), QStringLiteral("¡Hola, Pemo!"));
    EXPECT_TRUE(manager->hasCurrentResponseTask());

    scheduler.advance(300ms);
    ASSERT_TRUE(runUntil([&] { return manager->voiceState() == State::responding; }));
    const QList<RecordedRequest> speechRequests = backend.requests(QStringLiteral("/tts"));
    ASSERT_EQ(speechRequests.size(), 1);
    const QString text
        = QJsonDocument::fromJson(speechRequests.first().body).object().value(QStringLiteral("text")).toString();
    EXPECT_TRUE(QStringList(
        { QStringLiteral("hi, how can i help you"), QStringLiteral("hi, what's up"), QStringLiteral("hey, i'm here") })
                    .contains(text))
        << text.toStdString();

    audio.latest()->finishPlayback();
    scheduler.advance(200ms);
    EXPECT_EQ(manager->voiceState(), State::idle);
    EXPECT_FALSE(manager->hasCurrentResponseTask());
    EXPECT_FALSE(manager->isAssistantBusy());
    EXPECT_EQ(backend.requests(QStringLiteral("/chat")).size(), 0);
    EXPECT_EQ(voiceStates,
        (QList<State> {
            State::connecting, State::listening, State::processing, State::idle, State::responding, State::idle }));
    EXPECT_EQ(turnEvents(),
        (QStringList { QStringLiteral("push_to_talk_started"), QStringLiteral("push_to_talk_released") }));
}

TEST_F(CompanionManagerPushToTalkTest, PressingAgainDuringTheGreetingDelayCancelsIt)
{
    startSignedIn();
    ask(QStringLiteral("hey pemo"));
    press();
    scheduler.advance(1s);
    EXPECT_TRUE(runUntil([&] { return true; }));
    EXPECT_EQ(backend.requests(QStringLiteral("/tts")).size(), 0);
    EXPECT_NE(manager->voiceState(), State::responding);
}

TEST_F(CompanionManagerPushToTalkTest, FailedReadinessGatesSpeakTheirMessage)
{
    // Each case adds to the one before: still loading, then signed out, then no backend configured at all.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        const char *english;
    };
    const Case cases[] = {
        { "account still loading", [] {}, "i'm still syncing your account. wait a moment and try again." },
        { "not signed in", [this] { auth.applySession(std::nullopt); }, "sign in from the main pemo window first." },
        { "backend not configured",
            [this] {
                environment.setInfoPlist({ { QStringLiteral("WorkerBaseURL"), backend.baseUrl().toString() } });
            },
            "pemo is not connected to the account backend yet. open the main app window to finish setup." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset();
        speech->spoken.clear();
        activations = 0;
        c.arrange();
        makeManager().startCompanion();
        scheduler.runPending();

        press();
        EXPECT_EQ(speech->spoken, QStringList { QStringLiteral("english ") + QString::fromUtf8(c.english) });
        EXPECT_EQ(dictation->starts, 0);
        EXPECT_EQ(manager->voiceState(), State::responding);
        EXPECT_EQ(activations, 1);
        scheduler.runPending();
        EXPECT_FALSE(turns.hasActiveTurn());

        release();
        EXPECT_EQ(dictation->stops, 1);
        // Once the status message has been said, nothing is being said any more.
        speech->latest->finishSpeaking();
        scheduler.runPending();
        EXPECT_EQ(manager->voiceState(), State::idle);
    }
    const QStringList events = analyticsEvents();
    EXPECT_FALSE(events.contains(QStringLiteral("push_to_talk_started")));
    EXPECT_EQ(events.count(QStringLiteral("push_to_talk_released")), 3);
}

TEST_F(CompanionManagerPushToTalkTest, StatusMessageInSpanishAndEscapeAfterIt)
{
    environment.defaults().setString(
        QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish"));
    makeManager().startCompanion();
    scheduler.runPending();
    press();
    EXPECT_EQ(speech->spoken,
        QStringList { QStringLiteral(
            "latin_american_spanish estoy sincronizando tu cuenta. espera un momento y vuelve a intentarlo.") });
    EXPECT_EQ(manager->voiceState(), State::responding);
    escape();
    EXPECT_EQ(manager->voiceState(), State::idle);
    EXPECT_EQ(speech->stops, 1);
}

TEST_F(CompanionManagerPushToTalkTest, PressesAreIgnoredWhileDictatingOrWhileTheVideoShows)
{
    startSignedIn();
    dictation->setFinalizing(true);
    press();
    EXPECT_EQ(dictation->starts, 0);
    dictation->setFinalizing(false);

    manager->presentOnboardingVideo();
    press();
    release();
    EXPECT_EQ(dictation->starts, 0);
    EXPECT_TRUE(speech->spoken.isEmpty());
    EXPECT_EQ(turnEvents(), QStringList { QStringLiteral("push_to_talk_released") }); // the release still counts
}

TEST_F(CompanionManagerPushToTalkTest, PressingStartsATurnAndReleasingEndsTheDictation)
{
    startSignedIn();
    int dismissals = 0;
    NotificationCenter::defaultCenter().observe(
        Notifications::pemoDismissPanel, manager.get(), [&](const QVariantMap &) { ++dismissals; });
    scheduler.advance(5s);
    press();
    EXPECT_EQ(dictation->starts, 1);
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(turns.hasActiveTurn());
    const std::optional<QString> session = manager->activeConversationSessionID();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->size(), 36);
    EXPECT_EQ(*session, session->toLower());

    scheduler.advance(2500ms);
    release();
    EXPECT_EQ(dictation->stops, 1);
    EXPECT_TRUE(dictation->latestStartCancelled());
    EXPECT_EQ(manager->currentInferenceTurnRecordedAudioSeconds(), 2.5);

    // Within the idle window the session goes on; 1800 s after the last activity (the press) a new one begins.
    scheduler.advance(1799s - 2500ms);
    press();
    EXPECT_EQ(manager->activeConversationSessionID(), session);
    release();
    scheduler.advance(1800s);
    press();
    EXPECT_NE(manager->activeConversationSessionID(), session);
}

TEST_F(CompanionManagerPushToTalkTest, VoiceStateReadsTheDictationFlagsAtDelivery)
{
    startSignedIn();
    voiceStates.clear();
    // Changes made within one stretch of main-thread work are seen once, as they stand at its end.
    dictation->setPreparing(true);
    dictation->setRecording(true);
    dictation->setPreparing(false);
    scheduler.runPending();
    EXPECT_EQ(voiceStates, QList<State> { State::listening });

    dictation->setLevel(0.4);
    scheduler.runPending();
    EXPECT_EQ(manager->currentAudioPowerLevel(), 0.4);

    // A spoken reply keeps its state whatever dictation does.
    manager->speakWithSystemVoice(QStringLiteral("hello"));
    dictation->setRecording(false);
    dictation->setFinalizing(true);
    scheduler.runPending();
    EXPECT_EQ(manager->voiceState(), State::responding);
}

TEST_F(CompanionManagerPushToTalkTest, CursorModes)
{
    startSignedIn();
    takeOverlayTrace();

    // The mode already selected changes nothing.
    manager->setCursorVisibilityMode(CursorVisibilityMode::visible);
    EXPECT_TRUE(takeOverlayTrace().isEmpty());

    manager->setCursorVisibilityMode(CursorVisibilityMode::hiddenUntilActive);
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("fade 200") });
    EXPECT_FALSE(manager->isOverlayVisible());
    EXPECT_EQ(environment.defaults().string(CompanionManager::cursorVisibilityModeKey),
        QStringLiteral("hidden_until_active"));

    // A turn brings the buddy (no second launch wave); a second after the turn it fades again.
    backend.setChatStream({ chatReply(QStringLiteral("sure thing")) });
    ask(QStringLiteral("what is this"));
    EXPECT_EQ(takeOverlayTrace().first(), QStringLiteral("show"));
    ASSERT_TRUE(runUntil([&] { return manager->voiceState() == State::idle && !manager->hasCurrentResponseTask(); }));
    EXPECT_TRUE(manager->isOverlayVisible());
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("hide card") }); // the reply has no copy text
    audio.latest()->finishPlayback();
    scheduler.advance(1200ms);
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("fade 400") });
    EXPECT_FALSE(manager->isOverlayVisible());

    manager->setCursorVisibilityMode(CursorVisibilityMode::subtle);
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("show") });
    EXPECT_EQ(manager->cursorVisibilityMode(), CursorVisibilityMode::subtle);

    // An unknown stored text loads as visible.
    environment.defaults().setString(CompanionManager::cursorVisibilityModeKey, QStringLiteral("sometimes"));
    EXPECT_EQ(CompanionManager::loadCursorVisibilityMode(), CursorVisibilityMode::visible);
}

TEST_F(CompanionManagerPushToTalkTest, HiddenModeWaitsForPointingToEndBeforeFading)
{
    environment.defaults().setString(CompanionManager::cursorVisibilityModeKey, QStringLiteral("hidden_until_active"));
    startSignedIn();
    EXPECT_TRUE(takeOverlayTrace().isEmpty());
    backend.setChatStream({ chatReply(QStringLiteral("there [POINT:640,512:save]")) });
    ask(QStringLiteral("where is save"));
    ASSERT_TRUE(runUntil([&] { return !manager->hasCurrentResponseTask(); }));
    takeOverlayTrace();
    audio.latest()->finishPlayback();
    scheduler.advance(5s);
    EXPECT_TRUE(takeOverlayTrace().isEmpty()); // still pointing
    manager->clearDetectedElementLocation();
    scheduler.advance(1200ms);
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("fade 400") });
}

TEST_F(CompanionManagerPushToTalkTest, SettingsSetters)
{
    startSignedIn();
    environment.defaults().setString(QStringLiteral("selectedAssistantVoiceOption"), QStringLiteral("male"));
    manager->setAssistantLanguage(AssistantLanguageOption::english);
    EXPECT_EQ(dictation->providerRefreshes, 0);
    manager->setAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(dictation->providerRefreshes, 1);
    EXPECT_EQ(environment.defaults().string(QStringLiteral("selectedAssistantLanguageOption")),
        QStringLiteral("latin_american_spanish"));
    EXPECT_EQ(
        environment.defaults().string(QStringLiteral("selectedAssistantVoiceOption")), QStringLiteral("automatic"));

    BuddyPushToTalkShortcut::ShortcutConfiguration shortcut;
    shortcut.modifierFlagsRawValue
        = BuddyPushToTalkShortcut::controlModifierFlag | BuddyPushToTalkShortcut::shiftModifierFlag;
    manager->setPushToTalkShortcut(shortcut);
    EXPECT_EQ(BuddyPushToTalkShortcut::loadConfiguration(), shortcut);
}

TEST_F(CompanionManagerPushToTalkTest, StopReleasesEverything)
{
    startSignedIn();
    takeOverlayTrace();
    press();
    manager->stopCompanion();
    EXPECT_EQ(keys.stopCount > 0, true);
    EXPECT_EQ(dictation->cancels, 1);
    EXPECT_FALSE(manager->isAccessibilityCheckTimerRunning());
    EXPECT_TRUE(takeOverlayTrace().contains(QStringLiteral("hide")));
    scheduler.runPending();
    EXPECT_FALSE(turns.hasActiveTurn());
    // Subscriptions are gone: a transition after the stop does nothing.
    press();
    EXPECT_EQ(dictation->starts, 1);
}
