// One push-to-talk question end to end on a real desktop: xdotool holds Control+Alt, the real X11 key monitor
// sees it, the loopback backend answers "/chat" with a point tag and "/tts" with speech, the reply plays on the
// sound server and the overlay window draws at the mapped point. Dictation is scripted here (it submits the
// question when the shortcut is let go).

#include "account/AuthManager.h"
#include "companion/CompanionManager.h"
#include "companion/CompanionOverlayControllers.h"
#include "companion/PemoInferenceTurnManager.h"
#include "core/NetworkAccess.h"
#include "core/Scheduler.h"
#include "platform/linux/EspeakSystemSpeechSynthesizer.h"
#include "platform/linux/QtAudioOutput.h"
#include "platform/linux/X11CompositingDetector.h"
#include "platform/linux/X11CursorLocator.h"
#include "platform/linux/X11DisplayProvider.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/linux/XInput2KeyEventSource.h"
#include "support/FakeBackendServer.h"
#include "support/FakeSystemPermissions.h"
#include "support/TestEnvironment.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The text the scripted dictation submits; the test later finds it as the last text part of the
// /chat request.
const QString question = QStringLiteral("where is the terminal");

// Dictation as the push-to-talk road sees it: recording while held, the question submitted after the release.
class ScriptedDictation final : public CompanionDictation
{
public:
    bool isRecordingFromKeyboardShortcut() const override { return m_recording; }
    bool isFinalizingTranscript() const override { return m_finalizing; }
    bool isPreparingToRecord() const override { return false; }
    bool isDictationInProgress() const override { return m_recording || m_finalizing; }
    double currentAudioPowerLevel() const override { return 0; }
    QString transcriptionProviderDisplayName() const override { return QStringLiteral("scripted"); }
    // Keeps the submit callback and reports recording at once, so listening begins without any
    // microphone.
    QCoro::Task<> startPushToTalkFromKeyboardShortcut(
        std::function<void(const QString &)> submitFinalTranscript, CancelToken) override
    {
        m_submit = std::move(submitFinalTranscript);
        m_recording = true;
        Q_EMIT isRecordingFromKeyboardShortcutChanged(true);
        co_return;
    }
    // A release with no recording in progress does nothing, so m_submit is only called after a
    // start has set it.
    void stopPushToTalkFromKeyboardShortcut() override
    {
        if (!m_recording) {
            return;
        }
        m_recording = false;
        Q_EMIT isRecordingFromKeyboardShortcutChanged(false);
        // Finalizing is raised and dropped at once, emitting both changes so observers see the
        // same transitions real dictation would produce.
        m_finalizing = true;
        Q_EMIT isFinalizingTranscriptChanged(true);
        m_finalizing = false;
        Q_EMIT isFinalizingTranscriptChanged(false);
        // Submitting the fixed question is what sends the /chat request after the shortcut is
        // released.
        m_submit(question);
    }
    void cancelCurrentDictation(bool) override { }
    void refreshTranscriptionProvider() override { }

private:
    bool m_recording = false;
    bool m_finalizing = false;
    std::function<void(const QString &)> m_submit;
};

// Stands in for the cursor buddy's drawing: a solid blue square on the pointing target.
class PointingProbeView final : public QWidget
{
public:
    // The translucent background lets only the square cover the desktop. Repainting on every
    // target change draws the square as soon as a point arrives.
    explicit PointingProbeView(CursorBuddyCompanion *companion)
        : m_companion(companion)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        connect(companion, &CursorBuddyCompanion::pointingTargetChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // QPointer turns null if the companion is destroyed, and with no screen location there is
        // nothing to draw.
        if (!m_companion || !m_companion->pointingTarget().screenLocation) {
            return;
        }
        const QPoint local = mapFromGlobal(m_companion->pointingTarget().screenLocation->toPoint());
        // A 24x24 pure blue square centred on the target; pixelAt later samples its centre for
        // this colour.
        QPainter(this).fillRect(QRect(local - QPoint(12, 12), QSize(24, 24)), QColor(0, 0, 255));
    }

private:
    QPointer<CursorBuddyCompanion> m_companion;
};

// Runs xdotool synchronously and fails if it exits with anything but 0.
void xdotool(const QStringList &arguments)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}

QColor pixelAt(QPoint global)
{
    QScreen *screen = QGuiApplication::screenAt(global);
    const QPoint local = global - screen->geometry().topLeft();
    // Grabs a single pixel of the whole screen (window id 0) at the screen-local position, so it
    // sees what the X server actually composed.
    return screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage().pixelColor(0, 0);
}

} // namespace

TEST(CompanionManagerXvfbTest, AQuestionHeldOnTheKeyboardIsAnsweredSpokenAndPointedAt)
{
    // Both an X display and the xcb platform are needed, since the key monitor and the pixel grab
    // talk to X11 directly.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs an X server (run under scripts/xvfb-suite)";
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "needs xdotool";
    }

    FakeBackendServer backend;
    ASSERT_TRUE(backend.start());
    TestEnvironment environment;
    // The worker URL points at the loopback backend, so /chat and /tts requests reach it.
    environment.setInfoPlist({
        { QStringLiteral("SupabaseURL"), QStringLiteral("https://auth.example.test") },
        { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon-key") },
        { QStringLiteral("WorkerBaseURL"), backend.baseUrl().toString() },
    });
    environment.defaults().setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    // Onboarding is marked done and screen content allowed, so starting the companion goes
    // straight to the push-to-talk flow.
    environment.defaults().setBoolean(CompanionManager::hasCompletedOnboardingKey, true);
    environment.defaults().setBoolean(CompanionManager::hasScreenContentPermissionKey, true);
    // The point tag arrives in a later chunk than the spoken text; 640,360 is in screenshot
    // coordinates.
    backend.setChatStream({ FakeBackendServer::textStream(
        { QStringLiteral("that's your terminal "), QStringLiteral("[POINT:640,360:terminal]") }) });

    Scheduler &scheduler = Scheduler::system();
    AuthManager auth(nullptr, scheduler);
    AuthSession session;
    session.accessToken = QStringLiteral("token");
    // The session expires an hour from now, long enough that the test never needs a refresh.
    session.expiresAt = double(QDateTime::currentSecsSinceEpoch() + 3600);
    session.user.id = QStringLiteral("user-1");
    auth.applySession(session);

    XInput2KeyEventSource keys;
    FakeSystemPermissions permissions; // granted as on any X11 desktop
    permissions.accessibility = permissions.inputMonitoring = permissions.screenCapture = permissions.microphone = true;
    X11DisplayProvider displays;
    X11CompositingDetector compositor;
    X11CursorLocator cursor;
    PemoInferenceTurnManager turns;
    // The overlay is moved into the dependencies below, so a raw pointer is kept to reach its
    // window manager afterwards.
    auto overlay = std::make_unique<CompanionOverlayControllers>(compositor, cursor, scheduler);
    CompanionOverlayControllers *overlayControllers = overlay.get();

    CompanionManager::Dependencies dependencies;
    dependencies.dictation = std::make_unique<ScriptedDictation>();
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
    dependencies.audioOutputs = [&scheduler] {
        return QtAudioOutput::createForDefaultDevice(scheduler);
    };
    dependencies.systemSpeech = [&scheduler] {
        return std::make_unique<EspeakSystemSpeechSynthesizer>(
            [&scheduler] { return QtAudioOutput::createForDefaultDevice(scheduler); });
    };
    dependencies.activateApplication = [] {
    };
    dependencies.inferenceTurns = &turns;
    dependencies.scheduler = &scheduler;
    dependencies.network = &NetworkAccess::shared();
    // The manager takes ownership of the dictation, overlay and other owned dependencies.
    CompanionManager manager(std::move(dependencies));
    // Every overlay window gets a probe view, so the pointing target becomes blue pixels on the
    // screen.
    overlayControllers->overlayWindowManager().setContentViewFactory(
        [&manager](QScreen *, bool, bool) { return new PointingProbeView(&manager); });

    QElapsedTimer clock;
    clock.start();
    // Timestamps in nanoseconds from clock, -1 until seen. Each later event overwrites them, so
    // the follow-up print measures the second question.
    qint64 releasedAt = -1;
    qint64 chatAt = -1;
    qint64 speechRequestAt = -1;
    QObject::connect(&manager.globalPushToTalkShortcutMonitor(),
        &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher, &manager,
        [&](BuddyPushToTalkShortcut::ShortcutTransition transition) {
            if (transition == BuddyPushToTalkShortcut::ShortcutTransition::released) {
                releasedAt = clock.nsecsElapsed();
            }
        });
    // Records when each /chat and /tts request reaches the backend, for the latency prints.
    QObject::connect(&backend, &LoopbackHttpServer::requestReceived, &backend, [&](const RecordedRequest &request) {
        if (request.path == QStringLiteral("/chat")) {
            chatAt = clock.nsecsElapsed();
        } else if (request.path == QStringLiteral("/tts")) {
            speechRequestAt = clock.nsecsElapsed();
        }
    });

    manager.startCompanion();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.isGlobalPushToTalkMonitorRunning(); }, 5000));
    // The overlay must be up before the keys go down, or the pointing check below could not see
    // the probe.
    ASSERT_TRUE(manager.isOverlayVisible());

    // Holding Control and Alt through the real X server is what the key monitor must detect as the
    // shortcut.
    xdotool({ QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("Alt_L") });
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.voiceState() == CompanionVoiceState::listening; }, 10000));
    // The question is said into the virtual microphone while the keys are held.
    if (const QByteArray wav = qgetenv("PEMO_TEST_SPEECH_WAV");
        !wav.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty()) {
        QProcess::execute(QStringLiteral("paplay"), { QString::fromLocal8Bit(wav) });
    }
    // Releasing the keys stops the scripted recording, which submits the question.
    xdotool({ QStringLiteral("keyup"), QStringLiteral("Alt_L"), QStringLiteral("Control_L") });

    // /tts is requested only after the chat reply, so once it exists the /chat request is there to
    // inspect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !backend.requests(QStringLiteral("/tts")).isEmpty(); }, 20000));
    const QJsonObject chat = QJsonDocument::fromJson(backend.requests(QStringLiteral("/chat")).first().body).object();
    const QJsonArray content
        = chat.value(QStringLiteral("messages")).toArray().last().toObject().value(QStringLiteral("content")).toArray();
    // Each image/jpeg part is one screenshot, and one is expected per display.
    int jpegs = 0;
    for (const QJsonValue &part : content) {
        jpegs += part.toObject().value(QStringLiteral("source")).toObject().value(QStringLiteral("media_type"))
            == QStringLiteral("image/jpeg");
    }
    EXPECT_EQ(jpegs, qsizetype(displays.displays().size()));
    EXPECT_EQ(content.last().toObject().value(QStringLiteral("text")).toString(), question);

    // Playback starting shows the speech reply was fetched and reached the audio output.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.elevenLabsTTSClient().isPlaying(); }, 10000));
    const qint64 playingAt = clock.nsecsElapsed();

    // The only display is 1920x1080, shot at 1280x720: pixel (640, 360) is its centre.
    const QPoint target(960, 540);
    ASSERT_EQ(manager.pointingTarget().screenLocation, QPointF(target));
    // Polls the screen until the probe's blue square is drawn under the target.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QColor c = pixelAt(target);
            return c.blue() > 200 && c.red() < 60 && c.green() < 60;
        },
        5000));

    // Release to /chat covers key detection and request building; /tts request to playback covers
    // speech fetch and audio start.
    std::cout << "first question: release to /chat " << double(chatAt - releasedAt) / 1e6
              << " ms; /tts request to playback " << double(playingAt - speechRequestAt) / 1e6 << " ms" << std::endl;

    // A follow-up question finds the capture and the connection warm; the history goes with it.
    xdotool({ QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("Alt_L") });
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.voiceState() == CompanionVoiceState::listening; }, 10000));
    xdotool({ QStringLiteral("keyup"), QStringLiteral("Alt_L"), QStringLiteral("Control_L") });
    // A second /tts request means the follow-up got its own chat reply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.requests(QStringLiteral("/tts")).size() == 2; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.elevenLabsTTSClient().isPlaying(); }, 10000));
    const qint64 secondPlayingAt = clock.nsecsElapsed();
    // After two questions the history holds two entries, which shows the first exchange was kept
    // for the follow-up.
    EXPECT_EQ(manager.conversationHistory().size(), 2);
    std::cout << "follow-up question: release to /chat " << double(chatAt - releasedAt) / 1e6
              << " ms; /tts request to playback " << double(secondPlayingAt - speechRequestAt) / 1e6 << " ms"
              << std::endl;
    // Stops the monitor and overlay before the locals they reference are destroyed.
    manager.stopCompanion();
}
