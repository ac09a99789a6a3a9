// One push-to-talk question end to end on a real desktop, assembled as the application assembles it: xdotool
// holds Control+Alt, the real X11 key monitor sees it, a spoken question is played into the sound server's virtual
// microphone and recognised on the device, the loopback backend answers "/chat" with a point tag and "/tts" with
// speech, the reply plays on the sound server and the buddy flies to the mapped point in the overlay window.

#include "account/AuthManager.h"
#include "companion/CompanionManager.h"
#include "companion/CompanionOverlayControllers.h"
#include "companion/DictationManagerAdapter.h"
#include "companion/PemoInferenceTurnManager.h"
#include "core/NetworkAccess.h"
#include "core/Scheduler.h"
#include "overlay/BuddyOverlayContent.h"
#include "overlay/OverlayWindowManager.h"
#include "overlay/PointerSampler.h"
#include "overlay/RandomSource.h"
#include "platform/linux/EspeakSystemSpeechSynthesizer.h"
#include "platform/linux/LinuxDictationPermissions.h"
#include "platform/linux/QCursorPointerLocation.h"
#include "platform/linux/QtAudioCaptureEngine.h"
#include "platform/linux/QtAudioOutput.h"
#include "platform/linux/X11CompositingDetector.h"
#include "platform/linux/X11CursorLocator.h"
#include "platform/linux/X11DisplayProvider.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/linux/XInput2KeyEventSource.h"
#include "support/CountedMicrophone.h"
#include "support/FakeBackendServer.h"
#include "support/FakeSystemPermissions.h"
#include "support/ScreenPixels.h"
#include "support/SpokenTestAudio.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDesktop.h"
#include "voice/BuddyDictationManager.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"
#include "voice/OnDeviceSpeechTranscriptionProvider.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaDevices>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>
#include <iostream>

namespace {

using ScreenPixels::showsBuddyBlue;
using XvfbDesktop::xdotool;

} // namespace

// Each ASSERT inside the ask lambda below returns only from that lambda, which is why the test
// checks HasFatalFailure after each call to ask.
TEST(CompanionManagerXvfbTest, AQuestionSpokenWhileTheKeysAreHeldIsAnsweredSpokenAndPointedAt)
{
    // A non-empty reason means a needed desktop tool is not there, so the test is skipped rather
    // than failed.
    if (const std::string why = XvfbDesktop::missing({ "xdotool", "paplay" }); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // Without a recording to play or an input device to hear it, there is nothing to speak the
    // question into.
    if (qEnvironmentVariableIsEmpty("PEMO_TEST_SPEECH_WAV") || QMediaDevices::defaultAudioInput().isNull()) {
        GTEST_SKIP() << "needs the virtual microphone of scripts/xvfb-suite";
    }
    QTemporaryDir directory;
    const auto model = SpokenTestAudio::smallGrammarModel(directory);
    // An absent or uninstalled model skips the test, because recognition on the device is part of
    // the path under test.
    if (!model || !model->isInstalled()) {
        GTEST_SKIP() << "needs pocketsphinx-en-us";
    }
    // A quiet room before, under and after the question, as a real microphone hears it: the recognizer calibrates
    // on it.
    const auto speech = SpokenTestAudio::readWav(qEnvironmentVariable("PEMO_TEST_SPEECH_WAV"));
    ASSERT_TRUE(speech);
    const QString question = directory.filePath(QStringLiteral("question.wav"));
    // The question file lives in the temporary directory and is removed with it when the test
    // ends.
    ASSERT_TRUE(SpokenTestAudio::writeWav(question, SpokenTestAudio::withRoomTone(*speech, 1.0)));

    FakeBackendServer backend;
    // Started first so that baseUrl() can be read into the settings below.
    ASSERT_TRUE(backend.start());
    TestEnvironment environment;
    // WorkerBaseURL sends the companion's "/chat" and "/tts" requests to the loopback backend
    // started above.
    environment.setInfoPlist({
        { QStringLiteral("SupabaseURL"), QStringLiteral("https://auth.example.test") },
        { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon-key") },
        { QStringLiteral("WorkerBaseURL"), backend.baseUrl().toString() },
    });
    environment.defaults().setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    // Onboarding done and screen content allowed, so the manager starts as for a user who has
    // already set it up.
    environment.defaults().setBoolean(CompanionManager::hasCompletedOnboardingKey, true);
    environment.defaults().setBoolean(CompanionManager::hasScreenContentPermissionKey, true);
    // The reply comes in two chunks with the point tag alone in the second, so the tag has to be
    // found in a stream. Its 1000,200 is in screenshot pixels and is mapped to the screen further
    // down.
    backend.setChatStream({ FakeBackendServer::textStream(
        { QStringLiteral("that's your terminal "), QStringLiteral("[POINT:1000,200:terminal]") }) });

    // The pointer rests far from where the answer points, so the buddy following it is not mistaken for the
    // pointing buddy.
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("800") });

    Scheduler &scheduler = Scheduler::system();
    AuthManager auth(nullptr, scheduler);
    AuthSession session;
    session.accessToken = QStringLiteral("token");
    // An hour past now, in seconds since the epoch, so the token is still valid for the whole
    // test.
    session.expiresAt = double(QDateTime::currentSecsSinceEpoch() + 3600);
    session.user.id = QStringLiteral("user-1");
    auth.applySession(session);

    XInput2KeyEventSource keys;
    FakeSystemPermissions permissions; // granted as on any X11 desktop
    permissions.accessibility = permissions.inputMonitoring = permissions.screenCapture = permissions.microphone = true;
    X11DisplayProvider displays;
    X11CompositingDetector compositor;
    X11CursorLocator cursor;
    QCursorPointerLocation pointerLocation;
    QtAudioCaptureEngine microphone;
    // Wraps the real capture engine so the test can see whether it runs and how many seconds of
    // audio it has heard.
    CountedMicrophone audioCapture(microphone);
    LinuxDictationPermissions dictationPermissions;
    PemoInferenceTurnManager turns;

    // The factory hands out this one shared provider each time, so both questions use the same
    // recognizer.
    auto provider = std::make_shared<OnDeviceSpeechTranscriptionProvider>(*model);
    auto dictationManager = std::make_unique<BuddyDictationManager>(
        [provider] { return provider; }, audioCapture, dictationPermissions, scheduler);
    auto dictation = std::make_unique<DictationManagerAdapter>(std::move(dictationManager));
    // Kept before ownership moves into the dependencies, so the test can still query dictation
    // after the manager owns it.
    DictationManagerAdapter *dictationAdapter = dictation.get();
    auto overlay = std::make_unique<CompanionOverlayControllers>(compositor, cursor, scheduler);
    // Kept for the same reason: the content view factory is set on the overlay after the manager
    // has taken it.
    CompanionOverlayControllers *overlayControllers = overlay.get();

    QElapsedTimer clock;
    clock.start();
    // playingAt stays -1 until playback is seen; ask resets it and finishedPlaying before each
    // question.
    qint64 playingAt = -1;
    bool finishedPlaying = false;

    CompanionManager::Dependencies dependencies;
    dependencies.dictation = std::move(dictation);
    dependencies.keyEventSource = &keys;
    dependencies.overlay = std::move(overlay);
    dependencies.authManager = &auth;
    dependencies.systemPermissions = &permissions;
    dependencies.installLocationStatus = [] {
        return InstallLocationStatus::inApplications;
    };
    dependencies.needsAccessibilityPermissionRecovery = [] {
        return false;
    };
    dependencies.dismissPermissionAssistant = [] {
    };
    dependencies.displays = &displays;
    dependencies.screenGrabber = std::make_shared<X11ScreenGrabber>();
    // The reply's sound output as the application makes it, watched for the moment it starts and ends.
    dependencies.audioOutputs = [&] {
        std::unique_ptr<AudioOutput> output = QtAudioOutput::createForDefaultDevice(scheduler);
        // Only the first true after a reset stamps the start. A false counts as the end only once
        // a start was seen, so an output that reports not playing when it is made is not taken for
        // the end.
        QObject::connect(output.get(), &AudioOutput::playingChanged, output.get(), [&](bool playing) {
            if (playing && playingAt < 0) {
                playingAt = clock.nsecsElapsed();
            } else if (!playing && playingAt >= 0) {
                finishedPlaying = true;
            }
        });
        return output;
    };
    // Outputs made here are not connected to the timing lambda, so synthesized system speech does
    // not set playingAt.
    dependencies.systemSpeech = [&scheduler] {
        return std::make_unique<EspeakSystemSpeechSynthesizer>(
            [&scheduler] { return QtAudioOutput::createForDefaultDevice(scheduler); });
    };
    dependencies.activateApplication = [] {
    };
    dependencies.inferenceTurns = &turns;
    dependencies.scheduler = &scheduler;
    dependencies.network = &NetworkAccess::shared();
    // The dependencies are moved in; dictation and overlay are reachable afterwards only through
    // the pointers kept above.
    CompanionManager manager(std::move(dependencies));

    PointerSampler pointerSampler(pointerLocation, scheduler);
    BuddyOverlayContent buddyContent(manager, pointerSampler, scheduler, RandomSource::system());
    // Each screen the overlay shows gets its view from buddyContent, which follows the sampled
    // pointer.
    overlayControllers->overlayWindowManager().setContentViewFactory(
        [&buddyContent](QScreen *screen, bool isFirstAppearance, bool playLaunchHandWave) {
            return buddyContent.makeView(screen, isFirstAppearance, playLaunchHandWave);
        });

    // Nanosecond stamps on the same clock as playingAt, -1 until seen; only the first of each
    // event per question is kept.
    qint64 releasedAt = -1;
    qint64 chatAt = -1;
    qint64 speechBodyAt = -1;
    QObject::connect(&manager.globalPushToTalkShortcutMonitor(),
        &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher, &manager,
        [&](BuddyPushToTalkShortcut::ShortcutTransition transition) {
            // The first release after a reset is the start of the release-to-"/chat" latency
            // printed below.
            if (transition == BuddyPushToTalkShortcut::ShortcutTransition::released && releasedAt < 0) {
                releasedAt = clock.nsecsElapsed();
            }
        });
    // The fake answers in the same turn of the event loop as it records the request: the "/tts" body leaves now.
    QObject::connect(&backend, &LoopbackHttpServer::requestReceived, &backend, [&](const RecordedRequest &request) {
        if (request.path == QStringLiteral("/chat") && chatAt < 0) {
            chatAt = clock.nsecsElapsed();
        } else if (request.path == QStringLiteral("/tts") && speechBodyAt < 0) {
            speechBodyAt = clock.nsecsElapsed();
        }
    });

    // The answer will point at (1000, 200) of a 1280x720 shot of the 1920x1080 display: (1500, 300) on screen.
    const QPoint target(1500, 300);
    // A 56-pixel square from (1484, 284) to (1539, 339), so a buddy drawn just beside the point
    // still falls inside it.
    const QRect aroundTarget(target - QPoint(16, 16), QSize(56, 56));

    manager.startCompanion();
    // The shortcut monitor comes up after startCompanion returns, hence the wait of up to five
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.isGlobalPushToTalkMonitorRunning(); }, 5000));
    ASSERT_TRUE(manager.isOverlayVisible());
    // The pointer was moved to (300, 800), so the buddy must appear there and, in the next line,
    // not around the target.
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsBuddyBlue(QRect(QPoint(300, 800), QSize(80, 80))); }, 5000))
        << "the buddy follows the pointer";
    EXPECT_FALSE(showsBuddyBlue(aroundTarget));

    // Holds Control+Alt, says the recording into the virtual microphone and lets go.
    const auto ask = [&](const QString &recording) {
        releasedAt = chatAt = speechBodyAt = playingAt = -1;
        finishedPlaying = false;
        xdotool({ QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("Alt_L") });
        // Pressing both keys has to move the voice state to listening before any recording starts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager.voiceState() == CompanionVoiceState::listening; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Recording counts only once preparation is over; audio played while still
                // preparing would not reach the recognizer.
                return dictationAdapter->isRecordingFromKeyboardShortcut() && !dictationAdapter->isPreparingToRecord();
            },
            20000));
        ASSERT_TRUE(audioCapture.isRunning());
        // A moment's pause after pressing the keys, as a person makes before speaking.
        QTest::qWait(300);
        const auto played = SpokenTestAudio::readWav(recording);
        ASSERT_TRUE(played);
        // pcm16 holds two bytes per sample, so half its size over the rate is the length: 96000
        // bytes at 16000 Hz is 3 seconds.
        const double playedSeconds = double(played->pcm16.size() / 2) / played->sampleRate;
        // The baseline, so only audio heard from now on is measured against the recording's
        // length.
        const double heardBefore = audioCapture.heardSeconds();
        QProcess player;
        player.start(QStringLiteral("paplay"), { recording });
        ASSERT_TRUE(player.waitForStarted(20000));
        // paplay exits once playback is done; waiting for that alone would not show that capture
        // has heard all of it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 20000));
        // The recording has reached dictation whole.
        ASSERT_TRUE(QTest::qWaitFor([&] { return audioCapture.heardSeconds() - heardBefore >= playedSeconds; }, 20000));
        // Keys let go in reverse order of pressing; the release starts recognition and the
        // request.
        xdotool({ QStringLiteral("keyup"), QStringLiteral("Alt_L"), QStringLiteral("Control_L") });
    };

    ask(question);
    if (HasFatalFailure()) {
        return;
    }
    // The request is recorded as it arrives, so it is parsed only once it is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !backend.requests(QStringLiteral("/chat")).isEmpty(); }, 20000));
    const QJsonObject chat = QJsonDocument::fromJson(backend.requests(QStringLiteral("/chat")).first().body).object();
    const QJsonArray content
        = chat.value(QStringLiteral("messages")).toArray().last().toObject().value(QStringLiteral("content")).toArray();
    int jpegs = 0;
    // A part whose source media_type is image/jpeg adds one (a bool counts as 0 or 1), so the
    // total must equal the display count.
    for (const QJsonValue &part : content) {
        jpegs += part.toObject().value(QStringLiteral("source")).toObject().value(QStringLiteral("media_type"))
            == QStringLiteral("image/jpeg");
    }
    EXPECT_EQ(jpegs, qsizetype(displays.displays().size()));
    // The recognized question is the last content part, after the screenshots.
    EXPECT_EQ(content.last().toObject().value(QStringLiteral("text")).toString(),
        QStringLiteral("hello pemo where is the terminal"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return playingAt >= 0; }, 20000)) << "the reply is played";
    // The "/tts" body has left by the time playback starts, so its stamp is needed for the latency
    // below.
    ASSERT_GE(speechBodyAt, 0);
    // Screenshot point (1000, 200) on the 1280x720 shot of 1920x1080 scales by 1.5 to (1500, 300).
    ASSERT_EQ(manager.pointingTarget().screenLocation, QPointF(target));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsBuddyBlue(aroundTarget); }, 10000))
        << "the buddy is drawn at the point";
    EXPECT_TRUE(QTest::qWaitFor([&] { return finishedPlaying; }, 20000)) << "the reply plays to its end";

    // The stamps are in nanoseconds, so dividing by 1e6 prints milliseconds.
    std::cout << "spoken question: release to /chat " << double(chatAt - releasedAt) / 1e6
              << " ms; /tts body to playback " << double(playingAt - speechBodyAt) / 1e6 << " ms" << std::endl;

    // A follow-up finds the capture and the connection warm; the history goes with it.
    const auto followUp = SpokenTestAudio::speak(QStringLiteral("open the browser"));
    ASSERT_TRUE(followUp);
    const QString followUpPath = directory.filePath(QStringLiteral("follow-up.wav"));
    ASSERT_TRUE(SpokenTestAudio::writeWav(followUpPath, SpokenTestAudio::withRoomTone(*followUp, 1.0)));
    ask(followUpPath);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.requests(QStringLiteral("/chat")).size() == 2; }, 20000));
    const QJsonArray followUpMessages = QJsonDocument::fromJson(backend.requests(QStringLiteral("/chat")).last().body)
                                            .object()
                                            .value(QStringLiteral("messages"))
                                            .toArray();
    // Three messages: the first question, its reply, and the follow-up.
    EXPECT_EQ(followUpMessages.size(), 3) << "the first exchange goes with the follow-up";
    EXPECT_EQ(followUpMessages.last()
                  .toObject()
                  .value(QStringLiteral("content"))
                  .toArray()
                  .last()
                  .toObject()
                  .value(QStringLiteral("text")),
        QStringLiteral("open the browser"));
    // ask reset playingAt to -1, so this waits for the second reply and not the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return playingAt >= 0; }, 20000)) << "the second reply is played";
    // Two entries: the first exchange and the follow-up.
    EXPECT_EQ(manager.conversationHistory().size(), 2);
    std::cout << "follow-up question: release to /chat " << double(chatAt - releasedAt) / 1e6
              << " ms; /tts body to playback " << double(playingAt - speechBodyAt) / 1e6 << " ms" << std::endl;
    manager.stopCompanion();
}
