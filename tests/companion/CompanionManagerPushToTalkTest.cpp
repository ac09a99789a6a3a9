#include "CompanionManagerFixture.h"
#include "core/NotificationCenter.h"
#include "support/FileObstacles.h"
#include "voice/OnDeviceSpeechTranscriptionProvider.h"
#include "voice/PocketSphinxDecoder.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QThreadPool>

#include <memory>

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
    // No idle between the transcript and the reply: the hand-over does not flicker.
    EXPECT_EQ(voiceStates,
        (QList<State> { State::connecting, State::listening, State::processing, State::responding, State::idle }));
    EXPECT_EQ(turnEvents(),
        (QStringList { QStringLiteral("push_to_talk_started"), QStringLiteral("push_to_talk_released") }));
}

TEST_F(CompanionManagerPushToTalkTest, PressingAgainDuringTheGreetingDelayCancelsIt)
{
    startSignedIn();
    ask(QStringLiteral("hey pemo"));
    press();
    hearWords();
    scheduler.advance(1s);
    EXPECT_TRUE(runUntil([&] { return true; }));
    EXPECT_EQ(backend.requests(QStringLiteral("/tts")).size(), 0);
    EXPECT_NE(manager->voiceState(), State::responding);
}

TEST_F(CompanionManagerPushToTalkTest, FailedReadinessGatesSpeakTheirMessage)
{
    // Each case adds to the one before: still loading, then signed out, then no backend configured at all. Only the
    // sign-in message opens the main window; the others bring an open one forward. With the modifier-only default
    // the message waits for the release (the keys might still turn out to be another shortcut's); with a key
    // shortcut it is said at the press.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        const char *english;
        bool opensMainWindow;
    };
    const Case cases[] = {
        { "account still loading", [] {}, "i'm still syncing your account. wait a moment and try again.", false },
        { "not signed in", [this] { auth.applySession(std::nullopt); }, "sign in from the main pemo window first.",
            true },
        { "backend not configured",
            [this] {
                environment.setInfoPlist({ { QStringLiteral("WorkerBaseURL"), backend.baseUrl().toString() } });
            },
            "pemo is not connected to the account backend yet. open the main app window to finish setup.", false },
    };
    const BuddyPushToTalkShortcut::ShortcutConfiguration keyShortcut { BuddyPushToTalkShortcut::controlModifierFlag
            | BuddyPushToTalkShortcut::optionModifierFlag,
        BuddyPushToTalkShortcut::spaceKeyCode, QStringLiteral("space") };
    int releases = 0;
    for (const Case &c : cases) {
        c.arrange();
        for (const bool withKey : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (withKey ? ", key shortcut" : ", modifier-only shortcut"));
            BuddyPushToTalkShortcut::saveConfiguration(
                withKey ? keyShortcut : BuddyPushToTalkShortcut::ShortcutConfiguration::defaultConfiguration());
            manager.reset();
            speech->spoken.clear();
            activations = 0;
            mainWindowShows = 0;
            makeManager().startCompanion();
            scheduler.runPending();

            const QStringList message { QStringLiteral("english ") + QString::fromUtf8(c.english) };
            press();
            EXPECT_EQ(speech->spoken, withKey ? message : QStringList());
            release();
            ++releases;
            EXPECT_EQ(speech->spoken, message);
            EXPECT_EQ(dictation->starts, 0);
            EXPECT_EQ(dictation->stops, 1);
            EXPECT_EQ(manager->voiceState(), State::responding);
            EXPECT_EQ(mainWindowShows, c.opensMainWindow ? 1 : 0);
            EXPECT_EQ(activations, c.opensMainWindow ? 0 : 1);
            scheduler.runPending();
            EXPECT_FALSE(turns.hasActiveTurn());

            // Once the status message has been said, nothing is being said any more.
            speech->latest->finishSpeaking();
            scheduler.runPending();
            EXPECT_EQ(manager->voiceState(), State::idle);
        }
    }
    const QStringList events = analyticsEvents();
    EXPECT_FALSE(events.contains(QStringLiteral("push_to_talk_started")));
    EXPECT_EQ(events.count(QStringLiteral("push_to_talk_released")), releases);
}

TEST_F(CompanionManagerPushToTalkTest, StatusMessageInSpanishAndEscapeAfterIt)
{
    environment.defaults().setString(
        QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish"));
    makeManager().startCompanion();
    scheduler.runPending();
    press();
    release();
    EXPECT_EQ(speech->spoken,
        QStringList { QStringLiteral(
            "latin_american_spanish estoy sincronizando tu cuenta. espera un momento y vuelve a intentarlo.") });
    EXPECT_EQ(manager->voiceState(), State::responding);
    escape();
    EXPECT_EQ(manager->voiceState(), State::idle);
    EXPECT_EQ(speech->stops, 1);
}

// A Spanish user whose Pemo recognises speech on this computer, where only the English model is installed, holds
// Control+Alt, speaks and lets go: Pemo says, in Spanish and in plain words, that voice input here understands
// English only and what kind of service would hear Spanish, with the system voice, as it says why a readiness gate
// failed. The setting to change is shown, never read aloud.
TEST_F(CompanionManagerPushToTalkTest, ASpanishQuestionToTheOnDeviceRecogniserIsToldWhyInSpanish)
{
    if (!PocketSphinxDecoder::Model::installedEnglish().isInstalled()) {
        GTEST_SKIP() << "needs pocketsphinx-en-us";
    }
    environment.defaults().setString(
        QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish"));
    realDictation = [] {
        return std::make_shared<OnDeviceSpeechTranscriptionProvider>();
    };
    startSignedIn();
    type(QStringLiteral("+ctrl +alt"));
    ASSERT_TRUE(runUntil([&] { return microphone.startCount == 1 && !microphone.isRunning(); }));
    EXPECT_TRUE(speech->spoken.isEmpty()) << "not while the keys may still be another shortcut's";
    type(QStringLiteral("-alt -ctrl"));
    ASSERT_TRUE(runUntil([&] { return !speech->spoken.isEmpty(); }));
    EXPECT_EQ(speech->spoken,
        QStringList { QStringLiteral("latin_american_spanish La entrada de voz en esta computadora solo entiende "
                                     "inglés. Para hablar en español, Pemo necesita un servicio de transcripción en "
                                     "línea.") });
    ASSERT_TRUE(manager->voiceInputProblem());
    EXPECT_TRUE(manager->voiceInputProblem()->spanish.endsWith(
        QStringLiteral("En el Info.plist de Pemo, pon VoiceTranscriptionProvider en assemblyai u openai.")));
    EXPECT_EQ(manager->voiceState(), State::responding);
    EXPECT_EQ(backend.requests(QStringLiteral("/chat")).size(), 0);
}

// A dictation that could not start, or ended in an error, is told as a failed gate is: its spoken form said in the
// user's language, and its shown form (with the setting to change) in the panel, which reads voiceInputProblem, and
// where the user is looking: the home tab's status while the main window is open there, else the reply card beside
// the pointer. With the modifier-only default it waits for the release, and a chord that turns out to be another
// shortcut's tells nothing; with a key shortcut it is said at once. The next recording, or another language, takes
// the problem away, and the card with it.
TEST_F(CompanionManagerPushToTalkTest, AFailedDictationIsSpokenAndShownWhereTheUserLooks)
{
    const VoiceInputNotice notice { { QStringLiteral("Voice input here understands English only."),
                                        QStringLiteral("La entrada de voz aquí solo entiende inglés.") },
        LocalizedText { QStringLiteral("Choose another service."), QStringLiteral("Elige otro servicio.") } };
    const BuddyPushToTalkShortcut::ShortcutConfiguration keyShortcut { BuddyPushToTalkShortcut::controlModifierFlag
            | BuddyPushToTalkShortcut::optionModifierFlag,
        BuddyPushToTalkShortcut::spaceKeyCode, QStringLiteral("space") };
    const LocalizedText shown { QStringLiteral("Voice input here understands English only. Choose another service."),
        QStringLiteral("La entrada de voz aquí solo entiende inglés. Elige otro servicio.") };
    const LocalizedText card { QStringLiteral("Your last question didn't get through. Voice input here understands "
                                              "English only. Choose another service."),
        QStringLiteral("Tu última pregunta no llegó. La entrada de voz aquí solo entiende inglés. Elige otro "
                       "servicio.") };
    struct Case {
        const char *name;
        AssistantLanguageOption language;
        bool keyShortcut;
        bool homeInView;
        const char *before; // keys before the failure ("press": the key shortcut's transition)
        const char *after; // keys after it ("release")
        bool told;
        bool toldBeforeTheAfterKeys;
    };
    using Language = AssistantLanguageOption;
    const Case cases[] = {
        { "Spanish, failed at the start", Language::latinAmericanSpanish, false, false, "+ctrl +alt", "-alt -ctrl",
            true, false },
        { "English, failed at the start", Language::english, false, false, "+ctrl +alt", "-alt -ctrl", true, false },
        { "failed once let go (nothing transcribed)", Language::latinAmericanSpanish, false, false,
            "+ctrl +alt -alt -ctrl", "", true, true },
        { "Ctrl+Alt+T: never a question", Language::latinAmericanSpanish, false, false, "+ctrl +alt",
            "+t -t -alt -ctrl", false, false },
        { "a key shortcut is told at once", Language::latinAmericanSpanish, true, false, "press", "release", true,
            true },
        { "the main window open at home: its status tells it", Language::latinAmericanSpanish, false, true,
            "+ctrl +alt", "-alt -ctrl", true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset();
        speech->spoken.clear();
        mainWindowShows = activations = 0;
        homeStatusInView = c.homeInView;
        environment.defaults().setString(QStringLiteral("selectedAssistantLanguageOption"), rawValue(c.language));
        BuddyPushToTalkShortcut::saveConfiguration(
            c.keyShortcut ? keyShortcut : BuddyPushToTalkShortcut::ShortcutConfiguration::defaultConfiguration());
        startSignedIn();
        takeOverlayTrace();
        dictation->startSucceeds = false;
        const auto act = [this](const QString &script) {
            if (script == QLatin1String("press")) {
                press();
            } else if (script == QLatin1String("release")) {
                release();
            } else {
                type(script);
            }
        };

        act(QString::fromLatin1(c.before));
        dictation->fail(notice);
        scheduler.runPending();
        const QStringList told { rawValue(c.language) + u' ' + notice.spoken.in(c.language) };
        EXPECT_EQ(speech->spoken, c.toldBeforeTheAfterKeys ? told : QStringList());
        act(QString::fromLatin1(c.after));
        EXPECT_EQ(speech->spoken, c.told ? told : QStringList());
        EXPECT_EQ(manager->voiceInputProblem(), c.told ? std::optional(shown) : std::nullopt);
        const QString cardLine = QStringLiteral("card %1 (%2)").arg(card.in(c.language), rawValue(c.language));
        const QStringList trace = takeOverlayTrace();
        EXPECT_EQ(trace.contains(cardLine), c.told && !c.homeInView) << trace.join(u'|').toStdString();
        EXPECT_EQ(activations, c.told ? 1 : 0) << "an open main window is brought forward, as for a gate";
        EXPECT_EQ(mainWindowShows, 0);
        EXPECT_EQ(manager->voiceState(), c.told ? State::responding : State::idle);
        EXPECT_FALSE(turns.hasActiveTurn());
    }

    // Another language takes the problem away, and the card that told it; so does the next question that is heard.
    homeStatusInView = false;
    release();
    dictation->fail(notice);
    scheduler.runPending();
    ASSERT_TRUE(manager->voiceInputProblem());
    ASSERT_TRUE(takeOverlayTrace().contains(QStringLiteral("card %1 (latin_american_spanish)").arg(card.spanish)));
    manager->setAssistantLanguage(AssistantLanguageOption::english);
    EXPECT_EQ(manager->voiceInputProblem(), std::nullopt);
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("hide card") });
    release();
    dictation->fail(notice);
    scheduler.runPending();
    ASSERT_TRUE(manager->voiceInputProblem());
    ASSERT_TRUE(takeOverlayTrace().contains(QStringLiteral("card %1 (english)").arg(card.english)));
    dictation->startSucceeds = true;
    press();
    scheduler.runPending();
    EXPECT_EQ(manager->voiceInputProblem(), std::nullopt);
    EXPECT_TRUE(takeOverlayTrace().contains(QStringLiteral("hide card")));
}

TEST_F(CompanionManagerPushToTalkTest, TheDictationEngineIsReadiedOnceTheLaunchIsOver)
{
    makeManager().startCompanion();
    scheduler.runPending();
    EXPECT_EQ(dictation->enginePreparations, 0) << "not while the launch goes on";
    scheduler.advance(CompanionManager::transcriptionEngineWarmUpDelay);
    EXPECT_EQ(dictation->enginePreparations, 1);
    scheduler.advance(CompanionManager::transcriptionEngineWarmUpDelay * 10);
    EXPECT_EQ(dictation->enginePreparations, 1);
}

TEST_F(CompanionManagerPushToTalkTest, AnotherShortcutsKeysLeaveNoTrace)
{
    // Control+Alt begins many desktop shortcuts. Keys on the real monitor; each case starts from a fresh
    // companion. "dropped" means a dictation began at Control+Alt and was cancelled at the other key.
    enum class Account { signedIn, signedOut, loading };
    struct Case {
        const char *name;
        Account account;
        const char *keys;
        int starts;
        int cancels;
        QStringList spoken;
        int mainWindowShows;
        QStringList events;
    };
    const QString signInMessage = QStringLiteral("english sign in from the main pemo window first.");
    const QString started = QStringLiteral("push_to_talk_started");
    const QString released = QStringLiteral("push_to_talk_released");
    const Case cases[] = {
        // First, while the restored session has not loaded yet.
        { "Ctrl+Alt+T while the account loads", Account::loading, "+ctrl +alt +t -t -alt -ctrl", 0, 0, {}, 0, {} },
        { "Ctrl+Alt+T, dropped", Account::signedIn, "+ctrl +alt +t -t -alt -ctrl", 1, 1, {}, 0, {} },
        { "Ctrl+Alt+Left held past the chord", Account::signedIn, "+ctrl +alt +left -alt -ctrl -left", 1, 1, {}, 0,
            {} },
        { "Escape while held drops it too", Account::signedIn, "+ctrl +alt +esc -esc -alt -ctrl", 1, 1, {}, 0, {} },
        { "Ctrl+Alt+T signed out: nothing said, nothing opened", Account::signedOut, "+ctrl +alt +t -t -alt -ctrl", 0,
            0, {}, 0, {} },
        { "Ctrl+Alt alone is push-to-talk", Account::signedIn, "+ctrl +alt -alt -ctrl", 1, 0, {}, 0,
            { started, released } },
        { "Ctrl+Alt alone signed out", Account::signedOut, "+ctrl +alt -alt -ctrl", 0, 0, { signInMessage }, 1,
            { released } },
        { "another key after the release is no matter", Account::signedIn, "+ctrl +alt -alt +t -t -ctrl", 1, 0, {}, 0,
            { started, released } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset();
        speech->spoken.clear();
        mainWindowShows = activations = 0;
        if (c.account == Account::signedIn) {
            signIn();
        } else if (c.account == Account::signedOut) {
            auth.applySession(std::nullopt);
        }
        makeManager().startCompanion();
        scheduler.runPending();
        const qsizetype eventsBefore = turnEvents().size();

        type(QString::fromLatin1(c.keys));
        EXPECT_EQ(dictation->starts, c.starts);
        EXPECT_EQ(dictation->cancels, c.cancels);
        EXPECT_EQ(speech->spoken, c.spoken);
        EXPECT_EQ(mainWindowShows, c.mainWindowShows);
        EXPECT_EQ(activations, 0);
        EXPECT_EQ(turnEvents().mid(eventsBefore), c.events);
        if (c.cancels > 0) {
            EXPECT_TRUE(dictation->latestStartCancelled());
            EXPECT_FALSE(turns.hasActiveTurn());
            EXPECT_EQ(manager->voiceState(), State::idle);
            // The dropped dictation hands over nothing, so no turn runs.
            dictation->submit(QStringLiteral("open a terminal"));
            scheduler.runPending();
            EXPECT_FALSE(manager->lastTranscript().has_value());
            EXPECT_FALSE(manager->hasCurrentResponseTask());
        }
        // Finalising the previous question is not another shortcut's business.
        if (c.account == Account::signedIn && c.cancels == 0) {
            dictation->setFinalizing(true);
            scheduler.runPending();
            type(QStringLiteral("+ctrl +alt +t -t -alt -ctrl"));
            EXPECT_EQ(dictation->cancels, 0);
            EXPECT_TRUE(dictation->isFinalizingTranscript());
        }
    }
    EXPECT_EQ(backend.requests(QStringLiteral("/chat")).size(), 0);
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

TEST_F(CompanionManagerPushToTalkTest, TheKeysOfAShortcutBeingRecordedStartNoDictation)
{
    startSignedIn();
    manager->setShortcutRecordingInProgress(true);
    press();
    EXPECT_EQ(dictation->starts, 0);
    EXPECT_FALSE(turns.hasActiveTurn());
    // The recording ends before the keys are let go: their release leaves no trace either.
    manager->setShortcutRecordingInProgress(false);
    release();
    EXPECT_EQ(dictation->stops, 0);
    EXPECT_TRUE(turnEvents().isEmpty());
    EXPECT_TRUE(speech->spoken.isEmpty());

    press();
    EXPECT_EQ(dictation->starts, 1) << "the next press after the recording is a question again";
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

TEST_F(CompanionManagerPushToTalkTest, TheScreensBuffersGetReadyAMomentAfterTheKeyDownAndNotForAPressLetGoSooner)
{
    startSignedIn();
    const auto warmUpsSoFar = [&] {
        // The warm-up itself runs on a worker.
        QThreadPool::globalInstance()->waitForDone(10000);
        return grabber->displayWarmUps();
    };
    press();
    EXPECT_EQ(warmUpsSoFar(), 0) << "not at the key-down itself";
    scheduler.advance(CompanionManager::captureWarmUpDelay);
    EXPECT_EQ(warmUpsSoFar(), 1);
    scheduler.advance(2s);
    release();

    press();
    scheduler.advance(CompanionManager::captureWarmUpDelay / 2);
    release();
    scheduler.advance(CompanionManager::captureWarmUpDelay);
    EXPECT_EQ(warmUpsSoFar(), 1) << "a press let go that soon is captured as it stands";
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

TEST_F(CompanionManagerPushToTalkTest, AShortcutRecordedAgainAfterAFailedSaveIsNotReportedSaved)
{
    startSignedIn();
    BuddyPushToTalkShortcut::ShortcutConfiguration shortcut;
    shortcut.modifierFlagsRawValue
        = BuddyPushToTalkShortcut::controlModifierFlag | BuddyPushToTalkShortcut::shiftModifierFlag;
    // A full disk: nothing can be written.
    const QString settings = environment.defaults().filePath();
    auto fullDisk = std::make_unique<FileSizeLimit>(16);
    EXPECT_FALSE(manager->setPushToTalkShortcut(shortcut));
    EXPECT_FALSE(manager->setPushToTalkShortcut(shortcut)) << "still only in memory";

    fullDisk.reset();
    EXPECT_TRUE(manager->setPushToTalkShortcut(shortcut));
    EXPECT_EQ(UserDefaults(settings).data(QStringLiteral("pushToTalkShortcutConfiguration")), shortcut.toJson());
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
    scheduler.advance(CompanionManager::captureWarmUpDelay);
    QThreadPool::globalInstance()->waitForDone(10000);
    EXPECT_FALSE(turns.hasActiveTurn());
    EXPECT_EQ(grabber->displayWarmUps(), 0) << "the press's warm-up was still to come";
    // Subscriptions are gone: a transition after the stop does nothing.
    press();
    EXPECT_EQ(dictation->starts, 1);
}

TEST_F(CompanionManagerPushToTalkTest, EscapeWhileTheTranscriptIsFinalisedCancelsIt)
{
    startSignedIn();
    // Escape while only listening changes nothing.
    press();
    dictation->setRecording(true);
    scheduler.runPending();
    escape();
    EXPECT_EQ(dictation->cancels, 0);
    EXPECT_EQ(manager->voiceState(), State::listening);

    release();
    dictation->setRecording(false);
    dictation->setFinalizing(true);
    scheduler.runPending();
    ASSERT_EQ(manager->voiceState(), State::processing);
    escape();
    EXPECT_EQ(dictation->cancels, 1);
    EXPECT_EQ(manager->voiceState(), State::idle);
    EXPECT_FALSE(turns.hasActiveTurn());

    // The transcript that was on its way is gone with it: no turn runs.
    dictation->submit(QStringLiteral("open the terminal"));
    EXPECT_TRUE(runUntil([&] { return true; }));
    EXPECT_FALSE(manager->lastTranscript().has_value());
    EXPECT_FALSE(manager->hasCurrentResponseTask());
    EXPECT_EQ(backend.requests(QStringLiteral("/chat")).size(), 0);
    EXPECT_EQ(manager->voiceState(), State::idle);
}

TEST_F(CompanionManagerPushToTalkTest, APressWhileSomethingIsSpokenListensAtOnce)
{
    // A readiness message, then the account is ready and the user presses again while it is still said.
    makeManager().startCompanion();
    scheduler.runPending();
    press();
    release();
    ASSERT_EQ(manager->voiceState(), State::responding);
    signIn();
    voiceStates.clear();
    press();
    // Control+Alt may still become another shortcut; held alone until words are heard, it is a question.
    hearWords();
    dictation->setPreparing(true);
    scheduler.runPending();
    EXPECT_EQ(manager->voiceState(), State::connecting);
    dictation->setPreparing(false);
    dictation->setRecording(true);
    scheduler.runPending();
    EXPECT_EQ(manager->voiceState(), State::listening);
    EXPECT_EQ(voiceStates, (QList<State> { State::idle, State::connecting, State::listening }));
    release();
    dictation->setRecording(false);
    scheduler.runPending();

    // A greeting reply being played.
    ask(QStringLiteral("hey pemo"));
    scheduler.advance(300ms);
    ASSERT_TRUE(runUntil([&] { return manager->voiceState() == State::responding; }));
    press();
    hearWords();
    dictation->setPreparing(true);
    scheduler.runPending();
    EXPECT_EQ(manager->voiceState(), State::connecting);
}

TEST_F(CompanionManagerPushToTalkTest, AStartThatRecordsNothingEndsItsTurn)
{
    startSignedIn();
    dictation->startSucceeds = false; // let go before recording began, or refused
    press();
    scheduler.runPending();
    EXPECT_EQ(dictation->starts, 1);
    EXPECT_FALSE(turns.hasActiveTurn()) << "no later request may carry the dead turn's headers";

    dictation->startSucceeds = true;
    release();
    press();
    scheduler.runPending();
    EXPECT_TRUE(turns.hasActiveTurn());
}

TEST_F(CompanionManagerPushToTalkTest, TheSystemVoicesEndIsMatchedByGeneration)
{
    FakeSystemSpeechSynthesizer::reusesFreedAddress = true;
    const auto restore = qScopeGuard([] { FakeSystemSpeechSynthesizer::reusesFreedAddress = false; });
    startSignedIn();
    manager->speakBlockingStatusMessage(LocalizedText { QStringLiteral("one"), QStringLiteral("uno") });
    const void *first = speech->latest.data();
    // The first message ends; before its end is delivered, a second one takes over.
    speech->latest->finishSpeaking();
    manager->speakBlockingStatusMessage(LocalizedText { QStringLiteral("two"), QStringLiteral("dos") });
    ASSERT_EQ(static_cast<const void *>(speech->latest.data()), first) << "the second voice reuses the address";
    scheduler.runPending();
    EXPECT_TRUE(speech->latest->isSpeaking());
    EXPECT_EQ(manager->voiceState(), State::responding) << "the second message is still being said";
    speech->latest->finishSpeaking();
    scheduler.runPending();
    EXPECT_EQ(manager->voiceState(), State::idle);
}

TEST_F(CompanionManagerPushToTalkTest, TheHandOverToTheModelDoesNotFlicker)
{
    startSignedIn();
    backend.setChatStream({ chatReply(QStringLiteral("sure thing")) });
    voiceStates.clear();
    ask(QStringLiteral("what is this"));
    ASSERT_TRUE(runUntil([&] { return !manager->hasCurrentResponseTask(); }));
    EXPECT_EQ(voiceStates,
        (QList<State> { State::connecting, State::listening, State::processing, State::responding, State::idle }));
}

// Control+Alt pressed while a reply is spoken and pointed: the speech falls silent at once. A third key, however long
// after, makes it another shortcut's chord: the reply goes on from where it stopped and the pointing stays. Only a
// chord let go alone, or held alone until the recording hears words, is a question that ends them.
TEST_F(CompanionManagerPushToTalkTest, AChordPausesTheReplyUntilItShowsItselfAQuestion)
{
    struct Row {
        const char *name;
        std::chrono::milliseconds held;
        enum { thirdKey, releasedAlone, wordsHeard } then;
    };
    const Row rows[] = {
        { "third key at once", 0ms, Row::thirdKey },
        { "third key after 100 ms", 100ms, Row::thirdKey },
        { "third key after 175 ms", 175ms, Row::thirdKey },
        { "third key after 400 ms", 400ms, Row::thirdKey },
        { "let go alone", 100ms, Row::releasedAlone },
        { "held alone until words are heard", 400ms, Row::wordsHeard },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        manager.reset();
        startSignedIn();
        backend.setChatStream({ chatReply(QStringLiteral("The terminal is there. [POINT:640,512:terminal]")) });
        ask(QStringLiteral("where is the terminal?"));
        ASSERT_TRUE(runUntil([&] { return !manager->hasCurrentResponseTask(); }));
        ASSERT_TRUE(audio.latest() && audio.latest()->isPlaying());
        const std::shared_ptr<FakeAudioOutput::Log> reply = audio.logs().last();
        const PointingTarget pointed = manager->pointingTarget();
        ASSERT_TRUE(pointed.screenLocation.has_value());

        press();
        EXPECT_TRUE(reply->paused) << "silent at the press";
        dictation->setRecording(true);
        scheduler.advance(row.held);
        EXPECT_FALSE(reply->destroyed || reply->stops > 0);
        switch (row.then) {
        case Row::thirdKey:
            Q_EMIT manager->globalPushToTalkShortcutMonitor().otherKeyPressedWhileHeldPublisher();
            scheduler.runPending();
            release();
            break;
        case Row::releasedAlone:
            release();
            break;
        case Row::wordsHeard:
            hearWords();
            break;
        }
        scheduler.advance(300ms);
        const bool question = row.then != Row::thirdKey;
        EXPECT_EQ(reply->destroyed || reply->stops > 0, question) << "the reply stops only for a question";
        EXPECT_FALSE(reply->paused && !question) << "another shortcut's chord lets the reply go on";
        EXPECT_EQ(manager->pointingTarget() == pointed, !question);
        if (row.then == Row::wordsHeard) {
            release();
        }
    }
}
