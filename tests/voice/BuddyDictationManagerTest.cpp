/*
 * Tests drive BuddyDictationManager through keyboard-shortcut dictations, using fake permissions,
 * a fake audio engine and a fake transcription provider, on a virtual scheduler that lets each
 * test step exactly past delays such as the 0.2 s before a prompt and the fallback waits. The
 * fixture's press() spawns the start coroutine and runs the work queued so far, release() stops
 * push-to-talk, and phase() samples four manager flags into a Phase that is compared with named
 * constants. The fakes have hold switches (holdStart, holdRequests, holdDrains), so a test can
 * freeze the manager in the middle of a start or a drain and then let it go on with releaseStart,
 * answerMicrophone or finishDrain. Callbacks record updated drafts and submitted texts, and
 * LogCapture checks what the manager logged.
 */
#include "voice/BuddyDictationManager.h"

#include "core/Async.h"
#include "support/FakeAudioCaptureEngine.h"
#include "support/FakeDictationPermissions.h"
#include "support/FakeTranscriptionProvider.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The four flags that make up a keyboard-shortcut dictation's phase.
struct Phase {
    bool preparing;
    bool recording;
    bool activeOrFinalizing;
    // Only finalizing separates a released dictation from a held one; activeOrFinalizing stays set
    // across both until the dictation settles.
    bool finalizing;
    bool operator==(const Phase &) const = default;
};

// gtest finds this overload by argument-dependent lookup, so a failed EXPECT_EQ on a Phase prints
// the four flags by name instead of raw bytes.
void PrintTo(const Phase &phase, std::ostream *out)
{
    *out << "{preparing " << phase.preparing << ", recording " << phase.recording << ", active "
         << phase.activeOrFinalizing << ", finalizing " << phase.finalizing << "}";
}

// Named phases the tests expect. releasedWhileOpening keeps preparing set with active and
// finalizing but clears recording: the keys are up while the session start is still pending.
// openingSession has both preparing and recording set, because the microphone already runs while
// the session opens.
constexpr Phase idle { false, false, false, false };
constexpr Phase waitingForPermissions { true, false, false, false };
constexpr Phase openingSession { true, true, true, false };
constexpr Phase recording { false, true, true, false };
constexpr Phase releasedWhileOpening { true, false, true, true };
constexpr Phase finalizing { false, false, true, true };

class BuddyDictationManagerTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the scheduler, engine, permissions and provider
    // all exist before the manager. The factory lambda returns whatever `provider` holds when it
    // is called, so a test that assigns a new fake and calls refreshTranscriptionProvider hands
    // that new fake to the manager.
    BuddyDictationManagerTest()
        : provider(std::make_shared<FakeTranscriptionProvider>())
        , manager([this] { return provider; }, engine, permissions, scheduler)
    {
    }

    Phase phase() const
    {
        // Reads the getters in the same order as Phase's fields, so that the named constants line
        // up with them.
        return { manager.isPreparingToRecord(), manager.isRecordingFromKeyboardShortcut(),
            manager.isKeyboardShortcutSessionActiveOrFinalizing(), manager.isFinalizingTranscript() };
    }

    // Presses the shortcut: starts a dictation from a spawned task, as the push-to-talk control does.
    CancelToken press(const QString &draft = QString())
    {
        // A fresh token for each press; returning it lets a test cancel this start on its own, as
        // when the key goes up during a permission prompt.
        CancelToken token;
        // Cleared here so a test can tell whether the start coroutine of this press, and not an
        // earlier one, has returned.
        startEnded = false;
        // draft and token are captured by value, because the coroutine outlives press() whenever
        // it suspends on a held fake or a timer.
        spawn(&manager, [this, draft, token]() -> QCoro::Task<> {
            auto starting = manager.startPushToTalkFromKeyboardShortcut(
                draft, [this](const QString &text) { updatedDrafts.append(text); },
                [this](const QString &text) { submittedTexts.append(text); }, token);
            co_await std::move(starting);
            // Set after the start returns, whether it finished, failed or was cancelled; the tests
            // rely on it being true in each of those cases.
            startEnded = true;
        });
        // Runs only the work already queued, without moving virtual time, so the manager stops at
        // its first timer or held fake; timed steps such as the 0.2 s before a prompt need
        // scheduler.advance.
        scheduler.runPending();
        return token;
    }

    void release() { manager.stopPushToTalk(BuddyDictationStartSource::keyboardShortcut); }

    // Always the provider's newest session; tests keep their own shared_ptr when they need to
    // reach an older session after a later press.
    std::shared_ptr<FakeStreamingTranscriptionSession> session() const { return provider->lastSession(); }

    // Declared first, so it is built before every other member and destroyed after all of them,
    // the manager included.
    TestEnvironment environment;
    VirtualScheduler scheduler;
    FakeAudioCaptureEngine engine;
    FakeDictationPermissions permissions;
    std::shared_ptr<FakeTranscriptionProvider> provider;
    BuddyDictationManager manager;
    // updatedDrafts receives the text only when the caller's draft is not blank; submittedTexts
    // receives it when the draft is blank.
    QStringList updatedDrafts;
    QStringList submittedTexts;
    bool startEnded = false;
};

} // namespace

TEST_F(BuddyDictationManagerTest, ShortcutDictationGoesThroughEveryPhaseInOrderAndSubmitsTheFinalText)
{
    LogCapture log;
    // Holding both the permission request and the provider start freezes the manager at each phase
    // in turn, so every intermediate state can be checked.
    permissions.microphoneStatus = DictationAuthorizationStatus::notDetermined;
    permissions.holdRequests = true;
    provider->holdStart = true;

    press();
    // The bring-to-front happens at once on the press, before the 0.2 s delay that holds back both
    // the published phase and the prompt.
    EXPECT_EQ(permissions.bringToFrontCount, 1) << "the first prompt brings the application forward";
    EXPECT_EQ(phase(), idle) << "nothing is published during the 0.2 s before the prompt";
    scheduler.advance(200ms);
    EXPECT_EQ(phase(), waitingForPermissions);
    EXPECT_EQ(permissions.microphoneRequestCount, 1);

    // Answering resumes the start: the microphone starts at once with a 1024-frame tap, and the
    // provider receives the keyterm list while its session is still held.
    permissions.answerMicrophone(true);
    scheduler.runPending();
    EXPECT_EQ(phase(), openingSession);
    EXPECT_TRUE(engine.isRunning()) << "the microphone does not wait for the session";
    EXPECT_EQ(engine.tapFrameCount(), 1024);
    EXPECT_EQ(provider->lastKeyterms.first(), QStringLiteral("Tandrel"));

    provider->releaseStart();
    scheduler.runPending();
    EXPECT_EQ(phase(), recording);
    EXPECT_TRUE(startEnded);
    EXPECT_TRUE(engine.isRunning());

    // Both buffers are delivered while recording and are appended to the open session one by one,
    // giving a count of two.
    ASSERT_TRUE(
        engine.deliver({ FakeAudioCaptureEngine::constantBuffer(0.5f), FakeAudioCaptureEngine::constantBuffer(0.5f) }));
    EXPECT_EQ(session()->appendedBufferCount.load(), 2);
    session()->sendTranscriptUpdate(QStringLiteral("where is the"));
    scheduler.runPending();

    // The release works synchronously: the engine is stopped, the tap is removed and a single
    // final-transcript request goes out before release() returns.
    release();
    EXPECT_EQ(phase(), finalizing);
    EXPECT_FALSE(engine.isRunning());
    EXPECT_FALSE(engine.hasTap());
    EXPECT_EQ(session()->requestFinalTranscriptCount.load(), 1);

    // The surrounding spaces are trimmed before submission; since the draft was empty, the text is
    // submitted and no draft update happens.
    session()->sendFinalTranscript(QStringLiteral(" where is the terminal "));
    scheduler.runPending();
    EXPECT_EQ(phase(), idle);
    EXPECT_EQ(submittedTexts, QStringList { QStringLiteral("where is the terminal") });
    EXPECT_TRUE(updatedDrafts.isEmpty());
    // A session that delivered its final text is still cancelled once as the dictation finishes.
    EXPECT_EQ(session()->cancelCount, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("🎙️ BuddyDictationManager: start requested (keyboardShortcut)")));
    EXPECT_TRUE(log.contains(QStringLiteral("🎙️ BuddyDictationManager: recognition session started")));

    // The fallback of this dictation was cleared by the finish: nothing happens later.
    scheduler.advance(10s);
    EXPECT_EQ(submittedTexts.size(), 1);
}

TEST_F(BuddyDictationManagerTest, EachSessionsFallbackFinishesWithTheLatestTextAfterItsOwnDelay)
{
    struct Case {
        const char *provider;
        double delaySeconds;
    };
    // Each provider's session reports its own fallback delay; the manager waits exactly that long
    // after the release before it finishes with the latest partial text.
    for (const Case &c : { Case { "on-device", 1.8 }, Case { "streaming", 2.8 }, Case { "upload", 8.0 } }) {
        SCOPED_TRACE(c.provider);
        submittedTexts.clear();
        provider->sessionFallbackDelaySeconds = c.delaySeconds;
        press();
        ASSERT_EQ(phase(), recording);
        // Only the latest update counts: "open the browser" replaces "open the" as the text that
        // the fallback submits.
        session()->sendTranscriptUpdate(QStringLiteral("open the"));
        session()->sendTranscriptUpdate(QStringLiteral("open the browser"));
        scheduler.runPending();
        release();
        {
            // A press while finalising is ignored without a trace.
            LogCapture log;
            press();
            EXPECT_TRUE(log.lines().isEmpty());
            EXPECT_EQ(phase(), finalizing);
        }
        // For 1.8 s this advances by 1800 − 10 = 1790 ms, just short of the deadline; qRound64
        // turns 8.0 s into exactly 8000 ms.
        scheduler.advance(std::chrono::milliseconds(qRound64(c.delaySeconds * 1000)) - 10ms);
        EXPECT_EQ(phase(), finalizing);
        EXPECT_TRUE(submittedTexts.isEmpty());
        // The final 10 ms reaches the deadline: the fallback submits the last update and ends the
        // dictation.
        scheduler.advance(10ms);
        EXPECT_EQ(phase(), idle);
        EXPECT_EQ(submittedTexts, QStringList { QStringLiteral("open the browser") });
        EXPECT_EQ(session()->cancelCount, 1);
    }
}

TEST_F(BuddyDictationManagerTest, WithoutASessionAtTheReleaseTheFallbackWaitsTwoPointFourSeconds)
{
    LogCapture log;
    // The session start is held, so the release comes before any session exists, and only the 2.4
    // s no-session wait is armed.
    provider->holdStart = true;
    press();
    ASSERT_EQ(phase(), openingSession);
    release();
    EXPECT_EQ(phase(), releasedWhileOpening);
    // 2390 ms is 10 ms short of the 2.4 s no-session wait, so the dictation is still waiting for
    // its session.
    scheduler.advance(2390ms);
    EXPECT_EQ(phase(), releasedWhileOpening);
    scheduler.advance(10ms);
    EXPECT_EQ(phase(), idle);
    EXPECT_TRUE(submittedTexts.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("finished without a transcript: the transcription session never opened")));

    // A session that opens after the release hears the end at once and gets its own wait from then.
    press();
    release();
    scheduler.advance(2000ms);
    provider->releaseStart();
    scheduler.runPending();
    // The session is asked for its final text as soon as it opens, because the release has already
    // happened.
    EXPECT_EQ(session()->requestFinalTranscriptCount.load(), 1);
    session()->sendTranscriptUpdate(QStringLiteral("late words"));
    // 2790 ms after the open, 10 ms short of the session's own 2.8 s wait; by then the 2.4 s wait
    // from the release would also have passed, yet nothing was submitted, so the open replaced
    // that wait.
    scheduler.advance(2790ms);
    EXPECT_TRUE(submittedTexts.isEmpty());
    scheduler.advance(10ms);
    EXPECT_EQ(submittedTexts, QStringList { QStringLiteral("late words") });
    EXPECT_EQ(phase(), idle);
}

TEST_F(BuddyDictationManagerTest, AudioRecordedWhileTheSessionOpensReachesItInOrderBeforeTheEnd)
{
    struct Case {
        const char *name;
        bool releasedBeforeTheSessionOpens;
        // Frame counts expected in the session in delivery order; the last entry comes from
        // heldAtDrain, which the engine hands over when it drains at the release.
        std::vector<qsizetype> expectedFrames;
    };
    const Case cases[] = {
        { "held until the session opens", false, { 100, 200, 300, 400, 500 } },
        { "let go before the session opens", true, { 100, 200, 300, 400 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        submittedTexts.clear();
        provider->holdStart = true;
        press();
        ASSERT_EQ(phase(), openingSession);
        // Audio is captured during the opening and buffered, since no session exists yet to take
        // it.
        EXPECT_TRUE(engine.isRunning()) << "the microphone runs from the press";
        ASSERT_TRUE(engine.deliver(
            { FakeAudioCaptureEngine::constantBuffer(0.5f, 100), FakeAudioCaptureEngine::constantBuffer(0.5f, 200) }));
        ASSERT_TRUE(engine.deliver({ FakeAudioCaptureEngine::constantBuffer(0.5f, 300) }));
        if (c.releasedBeforeTheSessionOpens) {
            // Released before the open: the 400-frame buffer still in the device is drained at the
            // release and queued behind 100, 200 and 300, which is why the second case ends at
            // 400.
            engine.heldAtDrain = { FakeAudioCaptureEngine::constantBuffer(0.5f, 400) };
            release();
            EXPECT_FALSE(engine.isRunning());
        }
        provider->releaseStart();
        scheduler.runPending();
        if (!c.releasedBeforeTheSessionOpens) {
            EXPECT_EQ(phase(), recording);
            EXPECT_EQ(session()->requestFinalTranscriptCount.load(), 0);
            // Held until the open: the earlier buffers have already been flushed to the session,
            // 400 arrives live, and 500 comes out of the drain at the release.
            ASSERT_TRUE(engine.deliver({ FakeAudioCaptureEngine::constantBuffer(0.5f, 400) }));
            engine.heldAtDrain = { FakeAudioCaptureEngine::constantBuffer(0.5f, 500) };
            release();
        }
        EXPECT_EQ(session()->appendedFrameCounts(), c.expectedFrames);
        // The manager appends every buffer queued during the opening before it requests the final
        // text, so no frame arrives after the end.
        EXPECT_EQ(session()->appendedAfterFinalRequestCount.load(), 0) << "every frame comes before the end";
        EXPECT_EQ(session()->requestFinalTranscriptCount.load(), 1);
        session()->sendFinalTranscript(QStringLiteral("where is the terminal"));
        scheduler.runPending();
        EXPECT_EQ(submittedTexts, QStringList { QStringLiteral("where is the terminal") });
        EXPECT_EQ(phase(), idle);
    }
}

TEST_F(BuddyDictationManagerTest, ARecognizerStillCatchingUpIsWaitedForAndEveryEmptyEndSaysWhy)
{
    // Its model was still loading: the usual wait passes while the recording is being decoded.
    press();
    // Set after press() so that the session already exists; while it reports catching up, the
    // ordinary fallback does not end the dictation.
    session()->catchingUp = true;
    release();
    {
        LogCapture log;
        // Ten seconds is well past the usual wait, yet the dictation stays finalizing and logs
        // why.
        scheduler.advance(10s);
        EXPECT_EQ(phase(), finalizing);
        EXPECT_TRUE(log.contains(QStringLiteral("waiting for the recognizer to catch up")));
    }
    session()->sendFinalTranscript(QStringLiteral("open the editor"));
    scheduler.runPending();
    EXPECT_EQ(submittedTexts, QStringList { QStringLiteral("open the editor") });

    // One that never finishes is given up on, bounded.
    press();
    session()->catchingUp = true;
    release();
    {
        LogCapture log;
        // Past the longest catch-up wait the manager gives up even though the recognizer is still
        // catching up, and logs that reason.
        scheduler.advance(BuddyDictationManager::longestCatchUpWait + 3s);
        EXPECT_EQ(phase(), idle);
        EXPECT_TRUE(log.contains(QStringLiteral("finished without a transcript: the recognizer did not catch up")));
    }

    struct Case {
        const char *name;
        std::function<void()> end;
        QString logged;
    };
    // Each way a released dictation can end without words logs its own reason; the 2800 ms in the
    // second message is the session's fallback delay, passed here by advancing 3 s.
    const Case cases[] = {
        { "nothing heard", [this] { session()->sendFinalTranscript(QStringLiteral("  ")); },
            QStringLiteral("finished without a transcript: nothing was recognised") },
        { "no final text in time", [this] { scheduler.advance(3s); },
            QStringLiteral("finished without a transcript: no final transcript within 2800 ms") },
        { "cancelled", [this] { manager.cancelCurrentDictation(false); }, QStringLiteral("dictation cancelled") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        press();
        release();
        c.end();
        scheduler.runPending();
        EXPECT_EQ(phase(), idle);
        EXPECT_TRUE(log.contains(c.logged));
    }
    // Across every ending in this test only "open the editor" was submitted.
    EXPECT_EQ(submittedTexts.size(), 1);
}

TEST_F(BuddyDictationManagerTest, AnAbandonedDictationsCallbacksAndFallbackNeverTouchTheNextOne)
{
    // First dictation: let go while its session opens, then dropped (Escape).
    provider->holdStart = true;
    // First dictation: released while its session is held open, then cancelled before the session
    // ever exists, which arms the 2.4 s no-session wait at the release.
    press();
    release();
    manager.cancelCurrentDictation(false);
    scheduler.runPending();
    ASSERT_EQ(phase(), idle);
    EXPECT_TRUE(startEnded);
    // Cancelling a pending start ends the start coroutine with no error text.
    EXPECT_TRUE(manager.lastErrorMessage() == std::nullopt) << "an abandoned start is not an error";

    // A dictation recorded and cancelled, leaving its session behind.
    provider->holdStart = false;
    // With the hold off, the session opens during press(), so this dictation records and then
    // leaves a cancelled session behind.
    press();
    auto dropped = session();
    manager.cancelCurrentDictation(false);
    ASSERT_EQ(dropped->cancelCount, 1);

    // The current dictation.
    press();
    ASSERT_EQ(phase(), recording);
    auto current = session();
    ASSERT_NE(current, dropped);
    current->sendTranscriptUpdate(QStringLiteral("current words"));

    // Updates, final text and errors from the cancelled session are ignored: no text, no error and
    // no phase change reach the current dictation.
    dropped->sendTranscriptUpdate(QStringLiteral("stale words"));
    dropped->sendFinalTranscript(QStringLiteral("stale final"));
    dropped->sendError(QStringLiteral("stale socket closed"));
    // 2400 ms passes the first dictation's no-session wait, which started at its release; the
    // current recording must not be finished or submitted by it.
    scheduler.advance(2400ms); // the first dictation's fallback, armed at its release
    EXPECT_EQ(phase(), recording);
    EXPECT_TRUE(manager.lastErrorMessage() == std::nullopt);
    EXPECT_TRUE(submittedTexts.isEmpty());

    release();
    current->sendFinalTranscript(QStringLiteral("current words"));
    scheduler.runPending();
    EXPECT_EQ(submittedTexts, QStringList { QStringLiteral("current words") });
}

TEST_F(BuddyDictationManagerTest, FailedStartsSetTheErrorTextAndCancelledOnesDoNot)
{
    struct Case {
        const char *name;
        std::optional<QString> providerError;
        std::optional<QString> engineError;
        std::optional<QString> expectedError;
    };
    // A blank provider error falls back to a generic message; an engine error surfaces as the
    // microphone's own text.
    const Case cases[] = {
        { "provider refuses", QStringLiteral("Failed to fetch AssemblyAI token (HTTP 401): expired"), std::nullopt,
            QStringLiteral("Failed to fetch AssemblyAI token (HTTP 401): expired") },
        { "provider error without text", QStringLiteral("  "), std::nullopt,
            QStringLiteral("couldn't start voice input. try again.") },
        { "no microphone", std::nullopt, QStringLiteral("no microphone was found."),
            QStringLiteral("no microphone was found.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        provider->startErrorMessage = c.providerError;
        engine.startError = c.engineError;
        const int startsBefore = provider->startCount;
        press();
        EXPECT_EQ(phase(), idle);
        EXPECT_EQ(manager.lastErrorMessage(), c.expectedError);
        EXPECT_FALSE(engine.isRunning());
        // A failed microphone start stops the start before any session is requested from the
        // provider.
        if (c.engineError) {
            EXPECT_EQ(provider->startCount, startsBefore) << "no session is opened without a microphone";
        }
    }

    // The microphone reports its failure after the start, while the session opens or once it listens.
    provider->startErrorMessage.reset();
    engine.startError.reset();
    for (const bool whileOpening : { true, false }) {
        SCOPED_TRACE(whileOpening ? "failed while the session opens" : "failed while recording");
        provider->holdStart = whileOpening;
        press();
        ASSERT_EQ(phase(), whileOpening ? openingSession : recording);
        // Simulates the device failing after a successful start: the engine stops, then reports
        // the failure through its signal.
        engine.stop();
        Q_EMIT engine.captureFailed(QStringLiteral("the microphone could not be started."));
        provider->holdStart = false; // the cancelled opening lets go of its own accord
        scheduler.runPending();
        EXPECT_EQ(phase(), idle);
        EXPECT_EQ(manager.lastErrorMessage(), QStringLiteral("the microphone could not be started."));
        // Even a start that is still waiting for its session returns once the microphone fails,
        // and the tap is removed.
        EXPECT_TRUE(startEnded);
        EXPECT_FALSE(engine.hasTap());
    }

    // Let go during the permission prompt: cancelled before the microphone ran.
    permissions.microphoneStatus = DictationAuthorizationStatus::notDetermined;
    permissions.holdRequests = true;
    scheduler.advance(1s); // outside the recent-request window
    const int microphoneStartsBefore = engine.startCount;
    // The prompt is held, so the start waits for it; the 200 ms step passes the delay before the
    // prompt is shown.
    CancelToken token = press();
    scheduler.advance(200ms);
    // Cancelling before answering means the granted answer arrives for a start that is no longer
    // wanted, so the microphone is never started.
    token.cancel();
    permissions.answerMicrophone(true);
    scheduler.runPending();
    EXPECT_EQ(phase(), idle);
    // The previous case left "the microphone could not be started."; a start that gets past its
    // first checks clears that text even if it is later cancelled.
    EXPECT_TRUE(manager.lastErrorMessage() == std::nullopt) << "a start accepted clears the old text";
    EXPECT_EQ(engine.startCount, microphoneStartsBefore) << "the cancelled start never reached the microphone";
}

// A dictation that cannot start or ends in an error without words tells, once its state has settled, what the user
// is to be told in both languages: the failure's own notice when it brings one, else a sentence for its kind; the
// technical text stays in lastErrorMessage. An abandoned, cancelled or merely silent dictation tells nothing.
TEST_F(BuddyDictationManagerTest, EveryFailureTellsTheUserWhyOnceInBothLanguages)
{
    const VoiceInputNotice startFailed = VoiceInputNotice::couldNotStart();
    const VoiceInputNotice transcriptionFailed = VoiceInputNotice::couldNotTranscribe();
    const VoiceInputNotice microphoneFailed = VoiceInputNotice::microphoneFailed();
    // A notice supplied by the provider itself, with English and Spanish spoken text; it should be
    // passed on unchanged instead of being replaced by a generic notice.
    const VoiceInputNotice ownNotice { { QStringLiteral("Only English is understood here."),
                                           QStringLiteral("Aquí solo se entiende inglés.") },
        std::nullopt };

    // Records each notice together with the phase at the moment of the signal, so the test can
    // check that the signal fires only after the dictation has settled to idle.
    struct Told {
        VoiceInputNotice notice;
        Phase phase;
    };
    QList<Told> told;
    // The manager is the connection's context object, so the slot is disconnected when the manager
    // is destroyed.
    QObject::connect(&manager, &BuddyDictationManager::dictationFailed, &manager, [&](const VoiceInputNotice &notice) {
        told.append({ notice, phase() });
    });

    struct Case {
        const char *name;
        std::function<void()> run;
        std::optional<VoiceInputNotice> notice;
        std::optional<QString> message;
    };
    const Case cases[] = {
        { "the provider refuses with a service's text",
            [&] {
                provider->startErrorMessage = QStringLiteral("Failed to fetch AssemblyAI token (HTTP 401): expired");
                press();
            },
            startFailed, QStringLiteral("Failed to fetch AssemblyAI token (HTTP 401): expired") },
        { "the provider refuses with a notice of its own",
            [&] {
                provider->startErrorNotice = ownNotice;
                press();
            },
            ownNotice, ownNotice.spoken.english },
        { "no microphone",
            [&] {
                engine.startError = QStringLiteral("no microphone was found.");
                press();
            },
            microphoneFailed, QStringLiteral("no microphone was found.") },
        { "the microphone goes away while recording",
            [&] {
                press();
                engine.stop();
                Q_EMIT engine.captureFailed(QStringLiteral("the microphone stopped delivering audio."));
            },
            microphoneFailed, QStringLiteral("the microphone stopped delivering audio.") },
        { "an error while recording",
            [&] {
                press();
                session()->sendError(QStringLiteral("AssemblyAI returned an error."));
            },
            transcriptionFailed, QStringLiteral("AssemblyAI returned an error.") },
        { "an error after the release with nothing heard",
            [&] {
                press();
                release();
                session()->sendError(QString());
            },
            transcriptionFailed, QStringLiteral("couldn't transcribe that. try again.") },
        { "an error after the release with words heard",
            [&] {
                press();
                session()->sendTranscriptUpdate(QStringLiteral("open the"));
                scheduler.runPending();
                release();
                session()->sendError(QStringLiteral("socket closed"));
            },
            std::nullopt, std::nullopt },
        { "let go while the session opens, nothing heard",
            [&] {
                provider->holdStart = true;
                press();
                release();
                provider->releaseStart();
                scheduler.advance(3s);
            },
            std::nullopt, std::nullopt },
        { "cancelled (Escape)",
            [&] {
                press();
                manager.cancelCurrentDictation(false);
            },
            std::nullopt, std::nullopt },
        { "nothing heard",
            [&] {
                press();
                release();
                session()->sendFinalTranscript(QStringLiteral("  "));
            },
            std::nullopt, std::nullopt },
    };
    // Each case starts from defaults; the fakes' switches are reset because earlier cases set
    // them.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        provider->startErrorMessage.reset();
        provider->startErrorNotice.reset();
        provider->holdStart = false;
        engine.startError.reset();
        told.clear();
        c.run();
        scheduler.runPending();
        EXPECT_EQ(phase(), idle);
        // ASSERT so that first() is never reached on an empty list; exactly one signal is expected
        // when a notice is, and none otherwise.
        ASSERT_EQ(told.size(), c.notice ? 1 : 0);
        if (c.notice) {
            EXPECT_EQ(told.first().notice, *c.notice);
            EXPECT_EQ(told.first().phase, idle) << "told once the dictation has settled";
        }
        // The notice and the message are also kept on the manager, and they are empty for the
        // silent, abandoned and cancelled endings.
        EXPECT_EQ(manager.lastErrorNotice(), c.notice);
        EXPECT_EQ(manager.lastErrorMessage(), c.message);
    }
}

TEST_F(BuddyDictationManagerTest, SessionErrorsCancelOrFinishByWhatWasHeard)
{
    // While recording: the dictation ends with the error text and the draft untouched.
    press(QStringLiteral("draft"));
    session()->sendTranscriptUpdate(QStringLiteral("half"));
    session()->sendError(QStringLiteral("AssemblyAI returned an error."));
    scheduler.runPending();
    EXPECT_EQ(phase(), idle);
    EXPECT_EQ(manager.lastErrorMessage(), QStringLiteral("AssemblyAI returned an error."));
    EXPECT_TRUE(updatedDrafts.isEmpty());

    // After the release with text: finished as if final.
    press();
    session()->sendTranscriptUpdate(QStringLiteral("open the"));
    scheduler.runPending();
    // After the release, the error finishes the dictation with the last partial text as if it were
    // final, and clears the error text.
    release();
    session()->sendError(QStringLiteral("socket closed"));
    scheduler.runPending();
    EXPECT_EQ(submittedTexts, QStringList { QStringLiteral("open the") });
    EXPECT_TRUE(manager.lastErrorMessage() == std::nullopt);

    // After the release without text: the fallback text, nothing submitted.
    press();
    release();
    // No words after the release: the empty error is replaced by the fallback text, and nothing
    // new is submitted.
    session()->sendError(QString());
    scheduler.runPending();
    EXPECT_EQ(phase(), idle);
    EXPECT_EQ(manager.lastErrorMessage(), QStringLiteral("couldn't transcribe that. try again."));
    EXPECT_EQ(submittedTexts.size(), 1);
}

TEST_F(BuddyDictationManagerTest, TheFinalTextJoinsTheCallersDraft)
{
    struct Case {
        QString draft;
        QString recognized;
        QString expected;
    };
    // Joining rules traced: "hello" + "world" gains a space; "hello " already ends in one, so none
    // is added; "hello\n" keeps the newline with no space; blank recognised text leaves "hello",
    // which is still reported as an update.
    const Case cases[] = {
        { "hello", "world", "hello world" },
        { "hello ", "world", "hello world" },
        { "hello\n", "world", "hello\nworld" },
        { "hello", "   ", "hello" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.draft.toStdString());
        updatedDrafts.clear();
        press(c.draft);
        release();
        session()->sendFinalTranscript(c.recognized);
        scheduler.runPending();
        EXPECT_EQ(updatedDrafts, QStringList { c.expected });
        // A non-blank draft is only updated, never submitted.
        EXPECT_TRUE(submittedTexts.isEmpty()) << "a draft that is not blank is only updated";
    }

    // A blank draft submits; with nothing recognised neither callback runs.
    press(QStringLiteral("   "));
    release();
    session()->sendFinalTranscript(QStringLiteral("world"));
    scheduler.runPending();
    EXPECT_EQ(submittedTexts, QStringList { QStringLiteral("world") });
    press();
    release();
    // Nothing is recognised, so after the 3 s fallback neither callback runs; the counts stay at
    // one each.
    scheduler.advance(3s);
    EXPECT_EQ(submittedTexts.size(), 1);
    EXPECT_EQ(updatedDrafts.size(), 1) << "blank drafts are never updated";
}

TEST_F(BuddyDictationManagerTest, PermissionRefusalsStopTheStartWithTheirTexts)
{
    struct Case {
        const char *name;
        DictationAuthorizationStatus microphone;
        DictationAuthorizationStatus speech;
        bool providerNeedsSpeech;
        std::optional<BuddyDictationPermissionProblem> problem;
        std::optional<QString> text;
    };
    // Restricted microphone access is treated like denied; the speech recognition status matters
    // only when the provider needs that permission.
    const Case cases[] = {
        { "microphone denied", DictationAuthorizationStatus::denied, DictationAuthorizationStatus::authorized, false,
            BuddyDictationPermissionProblem::microphoneAccessDenied,
            QStringLiteral("microphone permission is required for push to talk.") },
        { "microphone restricted", DictationAuthorizationStatus::restricted, DictationAuthorizationStatus::authorized,
            false, BuddyDictationPermissionProblem::microphoneAccessDenied,
            QStringLiteral("microphone permission is required for push to talk.") },
        { "speech denied for on-device", DictationAuthorizationStatus::authorized, DictationAuthorizationStatus::denied,
            true, BuddyDictationPermissionProblem::speechRecognitionDenied,
            QStringLiteral("speech recognition permission is required for push to talk.") },
        { "speech ignored for a service", DictationAuthorizationStatus::authorized,
            DictationAuthorizationStatus::denied, false, std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        permissions.microphoneStatus = c.microphone;
        permissions.speechRecognitionStatus = c.speech;
        provider->needsSpeechRecognitionPermission = c.providerNeedsSpeech;
        const int startsBefore = provider->startCount;
        press();
        EXPECT_EQ(manager.currentPermissionProblem(), c.problem);
        EXPECT_EQ(manager.lastErrorMessage(), c.text);
        // The provider is started only when no permission problem was found.
        EXPECT_EQ(provider->startCount - startsBefore, c.problem ? 0 : 1);
        EXPECT_EQ(permissions.microphoneRequestCount + permissions.speechRecognitionRequestCount, 0)
            << "a decided permission is never asked again";
        // Cancelling and stepping 1 s keeps the next case out of the recent-request window, so its
        // statuses are checked afresh.
        manager.cancelCurrentDictation(false);
        scheduler.advance(1s); // outside the recent-request window
    }
}

TEST_F(BuddyDictationManagerTest, ASecondPressJoinsTheRunningPromptAndAQuickThirdOneTrustsTheMicrophoneStatus)
{
    permissions.microphoneStatus = DictationAuthorizationStatus::notDetermined;
    permissions.holdRequests = true;
    CancelToken first = press();
    // After the 0.2 s delay the prompt is requested; holdRequests leaves it unanswered.
    scheduler.advance(200ms);
    // Let go during the prompt, press again before answering.
    release();
    first.cancel();
    scheduler.runPending();
    EXPECT_EQ(phase(), idle);
    press();
    scheduler.advance(200ms);
    // The second press joins the prompt that is still open instead of asking again, so one request
    // has been made.
    EXPECT_EQ(permissions.microphoneRequestCount, 1);

    permissions.answerMicrophone(true);
    scheduler.runPending();
    // The single answer resumes the second start, which reaches recording with no further request.
    EXPECT_EQ(phase(), recording) << "the second start received the shared answer";
    EXPECT_EQ(permissions.microphoneRequestCount, 1);
    manager.cancelCurrentDictation(false);

    // Within a second of the request, the microphone status alone decides: speech recognition is not consulted.
    provider->needsSpeechRecognitionPermission = true;
    permissions.speechRecognitionStatus = DictationAuthorizationStatus::denied;
    // Still within a second of the request, so a denied speech recognition status is not looked at
    // and the start goes through on the granted microphone.
    scheduler.advance(500ms);
    press();
    EXPECT_EQ(phase(), recording);
    EXPECT_TRUE(manager.currentPermissionProblem() == std::nullopt);
}

TEST_F(BuddyDictationManagerTest, TheLevelMeterFollowsTheMicrophone)
{
    press();
    // A silent buffer sets the level to 0 and writes 0.02 at the end of a history that holds 44
    // entries.
    ASSERT_TRUE(engine.deliver({ FakeAudioCaptureEngine::constantBuffer(0.0f) }));
    scheduler.runPending();
    EXPECT_EQ(manager.currentAudioPowerLevel(), 0.0);
    EXPECT_EQ(manager.recordedAudioPowerHistory().size(), 44);
    EXPECT_EQ(manager.recordedAudioPowerHistory().back(), 0.02);

    // Advancing 70 ms lets the next buffer add a new history sample.
    scheduler.advance(70ms);
    ASSERT_TRUE(engine.deliver({ FakeAudioCaptureEngine::constantBuffer(1.0f) }));
    scheduler.runPending();
    EXPECT_EQ(manager.currentAudioPowerLevel(), 1.0);
    EXPECT_EQ(manager.recordedAudioPowerHistory().back(), 1.0);

    // Falls by 0.72 per quiet buffer; the history takes one sample per 0.07 s at most.
    ASSERT_TRUE(engine.deliver({ FakeAudioCaptureEngine::constantBuffer(0.0f) }));
    scheduler.runPending();
    EXPECT_DOUBLE_EQ(manager.currentAudioPowerLevel(), 0.72);
    EXPECT_EQ(manager.recordedAudioPowerHistory().back(), 1.0);
    EXPECT_EQ(manager.recordedAudioPowerHistory().size(), 44);

    release();
    // After the release the tap is removed, so the engine refuses the buffer.
    EXPECT_FALSE(engine.deliver({ FakeAudioCaptureEngine::constantBuffer(1.0f) })) << "the tap is gone";
}

TEST_F(BuddyDictationManagerTest, AudioStillInTheMicrophoneAtTheReleaseReachesTheSessionBeforeItHearsTheEnd)
{
    press();
    ASSERT_EQ(phase(), recording);
    ASSERT_TRUE(engine.deliver({ FakeAudioCaptureEngine::constantBuffer(0.5f) }));

    // The last word is still in the device's buffer when the keys go up, the end of it shorter than a buffer.
    engine.holdDrains = true;
    engine.heldAtDrain
        = { FakeAudioCaptureEngine::constantBuffer(0.5f), FakeAudioCaptureEngine::constantBuffer(0.5f, 300) };
    release();
    EXPECT_EQ(phase(), finalizing);
    EXPECT_TRUE(engine.isDraining());
    // Until the drain finishes, the session is not told that the audio has ended.
    EXPECT_EQ(session()->requestFinalTranscriptCount.load(), 0) << "the end of the audio is not announced yet";

    engine.finishDrain();
    EXPECT_EQ(session()->appendedBufferCount.load(), 3);
    // One live buffer and two drained ones: 1024 + 1024 + 300 = 2348 frames, all appended before
    // the final request.
    EXPECT_EQ(session()->appendedFrameCount.load(), 1024 + 1024 + 300);
    EXPECT_EQ(session()->appendedAfterFinalRequestCount.load(), 0);
    EXPECT_EQ(session()->requestFinalTranscriptCount.load(), 1);
    EXPECT_FALSE(engine.isRunning());
    EXPECT_FALSE(engine.hasTap());

    // Escape while the microphone drains: the drain ends, and the cancelled session never hears of an end.
    session()->sendFinalTranscript(QStringLiteral("where is the terminal"));
    scheduler.runPending();
    ASSERT_EQ(phase(), idle);
    // holdDrains is still set, so this dictation's release drains as well and stays draining.
    press();
    ASSERT_EQ(phase(), recording);
    release();
    ASSERT_TRUE(engine.isDraining());
    // Cancelling while draining ends the drain, and the session is cancelled without a final
    // request.
    manager.cancelCurrentDictation(false);
    EXPECT_FALSE(engine.isDraining());
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(session()->requestFinalTranscriptCount.load(), 0);
    EXPECT_EQ(session()->cancelCount, 1);
    EXPECT_EQ(phase(), idle);
}

TEST_F(BuddyDictationManagerTest, TheProviderGetsReadyAtEachStartAndLetsGoAfterAQuietPeriod)
{
    press();
    // Each start prepares the provider, which is counted here.
    EXPECT_EQ(provider->prepareCount, 1);
    release();
    session()->sendFinalTranscript(QStringLiteral("hello"));
    scheduler.runPending();
    ASSERT_EQ(phase(), idle);

    // A press within the quiet period cancels the pending release and prepares the provider again.
    scheduler.advance(BuddyDictationManager::idleResourceReleaseDelay - 1s);
    press(); // a dictation within the quiet period starts it again
    EXPECT_EQ(provider->prepareCount, 2);
    // No release during a dictation, however long it lasts.
    scheduler.advance(BuddyDictationManager::idleResourceReleaseDelay + 1s);
    EXPECT_EQ(provider->releaseCount, 0) << "nothing is let go during a dictation";
    manager.cancelCurrentDictation(false);
    // The quiet period restarts when the dictation ends; the release comes one full delay after
    // the cancel, and only once.
    scheduler.advance(BuddyDictationManager::idleResourceReleaseDelay - 1s);
    EXPECT_EQ(provider->releaseCount, 0);
    scheduler.advance(1s);
    EXPECT_EQ(provider->releaseCount, 1);
    scheduler.advance(BuddyDictationManager::idleResourceReleaseDelay * 3);
    EXPECT_EQ(provider->releaseCount, 1);
}

TEST_F(BuddyDictationManagerTest, TheEngineIsReadiedOnceAskedAndForEveryProviderMadeAfterwards)
{
    const auto first = provider;
    provider = std::make_shared<FakeTranscriptionProvider>();
    // The manager picks up the new provider, but does not prepare its engine until asked.
    manager.refreshTranscriptionProvider();
    EXPECT_EQ(provider->enginePrepareCount, 0) << "not before it is asked";
    manager.prepareTranscriptionEngine();
    EXPECT_EQ(provider->enginePrepareCount, 1);
    provider = std::make_shared<FakeTranscriptionProvider>();
    manager.refreshTranscriptionProvider();
    // Once asked, every provider picked up later has its engine prepared; the first provider,
    // replaced before the ask, never was.
    EXPECT_EQ(provider->enginePrepareCount, 1);
    EXPECT_EQ(first->enginePrepareCount, 0);
}

TEST_F(BuddyDictationManagerTest, KeytermsAndProviderRefresh)
{
    // Contextual terms are trimmed and blanks are dropped; the first entry, once trimmed, matches
    // a built-in term apart from case and is not added again, while "Pemo" is appended after the
    // built-in list.
    manager.contextualKeyterms = { QStringLiteral("  claude "), QStringLiteral("Pemo"), QStringLiteral(" ") };
    EXPECT_EQ(manager.makeKeyterms(),
        (QStringList { "Tandrel", "Codex", "Claude", "Anthropic", "OpenAI", "SwiftUI", "Xcode", "Vercel", "Next.js",
            "localhost", "Pemo" }));

    auto running = provider;
    press();
    // A new provider is assigned while the dictation is recording.
    provider = std::make_shared<FakeTranscriptionProvider>();
    provider->name = QStringLiteral("Other");
    manager.refreshTranscriptionProvider();
    // A refresh during a dictation is ignored, so the display name still comes from the running
    // provider.
    EXPECT_EQ(manager.transcriptionProviderDisplayName(), QStringLiteral("Fake")) << "not while recording";
    manager.cancelCurrentDictation(false);
    // After the cancel the same refresh takes effect and picks up the new provider's name.
    manager.refreshTranscriptionProvider();
    EXPECT_EQ(manager.transcriptionProviderDisplayName(), QStringLiteral("Other"));
}
