#pragma once

#include "account/AuthManager.h"
#include "companion/CompanionManager.h"
#include "companion/DictationManagerAdapter.h"
#include "companion/PemoInferenceTurnManager.h"
#include "core/UserDefaults.h"
#include "platform/WindowConcealmentGate.h"
#include "services/Analytics.h"
#include "support/FakeAnalyticsServer.h"
#include "support/FakeApplicationLauncher.h"
#include "support/FakeAudioCaptureEngine.h"
#include "support/FakeAudioOutput.h"
#include "support/FakeBackendServer.h"
#include "support/FakeCompanionDictation.h"
#include "support/FakeCompanionOverlayPresenter.h"
#include "support/FakeDesktopActionApprovalPresenter.h"
#include "support/FakeDictationPermissions.h"
#include "support/FakeDisplayProvider.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeOnboardingVideoPlayback.h"
#include "support/FakeScreenGrabber.h"
#include "support/FakeSystemPermissions.h"
#include "support/FakeSystemSpeechSynthesizer.h"
#include "support/FakeWindowList.h"
#include "support/QtPrinters.h"
#include "support/SignedInSession.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "voice/BuddyDictationManager.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// A companion assembled from doubles: scripted dictation and keyboard, recorded overlay and system voice, all
// permissions granted, two displays side by side with the mouse on the right one, a signed-in account, and the
// loopback backend and analytics service. Nothing runs until the test starts the manager.
class CompanionManagerFixture : public ::testing::Test
{
protected:
    using Transition = BuddyPushToTalkShortcut::ShortcutTransition;

    void SetUp() override
    {
        ASSERT_TRUE(backend.start());
        ASSERT_TRUE(analyticsServer.start());
        environment.setInfoPlist(baseInfoPlist());
        environment.defaults().setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        environment.defaults().setBoolean(CompanionManager::hasCompletedOnboardingKey, true);
        environment.defaults().setBoolean(CompanionManager::hasScreenContentPermissionKey, true);
        permissions.accessibility = true;
        permissions.inputMonitoring = true;
        permissions.screenCapture = true;
        permissions.microphone = true;

        AnalyticsClient::Configuration configuration;
        configuration.projectApiKey = QStringLiteral("phc_test");
        configuration.host = analyticsServer.baseUrl();
        configuration.distinctId = QStringLiteral("anon");
        configuration.batchSize = 500;
        configuration.maximumQueuedEvents = 500;
        configuration.flushInterval = std::chrono::hours(24);
        analytics = std::make_unique<AnalyticsClient>(configuration, analyticsScheduler, network);
        Analytics::setSharedClient(analytics.get());
        ClaudeAPI::resetWarmUpForTesting();
    }

    // The hosted authentication service, the loopback backend and an introduction video address (the video
    // doubles never load it).
    QVariantMap baseInfoPlist() const
    {
        return {
            { QStringLiteral("SupabaseURL"), QStringLiteral("https://auth.example.test") },
            { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon-key") },
            { QStringLiteral("WorkerBaseURL"), backend.baseUrl().toString() },
            { QStringLiteral("OnboardingVideoStreamHost"), QStringLiteral("video.example.test") },
            { QStringLiteral("OnboardingVideoPlaybackIDEnglish"), QStringLiteral("englishvideo") },
            { QStringLiteral("OnboardingVideoPlaybackIDSpanish"), QStringLiteral("spanishvideo") },
        };
    }

    void TearDown() override
    {
        // A capture the companion started as the keys went up runs to its end on the workers first: the test would
        // otherwise leave it suspended, and its state unfreed, when the process ends.
        QElapsedTimer guard;
        guard.start();
        do {
            QThreadPool::globalInstance()->waitForDone(1000);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } while (WindowConcealmentGate::shared().isHeld() && guard.elapsed() < 10000);
        manager.reset();
        Analytics::setSharedClient(nullptr);
    }

    void signIn()
    {
        auth.applySession(signedInSession(std::nullopt, double(scheduler.currentDateTime().toSecsSinceEpoch() + 3600)));
    }

    CompanionManager &makeManager()
    {
        CompanionManager::Dependencies dependencies;
        if (realDictation) {
            // The companion's own dictation over the test's provider factory, microphone and permissions.
            dictation = nullptr;
            dependencies.dictation = std::make_unique<DictationManagerAdapter>(
                std::make_unique<BuddyDictationManager>(realDictation, microphone, dictationPermissions, scheduler));
        } else {
            auto dictationDouble = std::make_unique<FakeCompanionDictation>();
            dictation = dictationDouble.get();
            dependencies.dictation = std::move(dictationDouble);
        }
        dependencies.keyEventSource = keyEventSource ? keyEventSource : &keys;
        dependencies.overlay = std::make_unique<FakeCompanionOverlayPresenter>(overlayTrace);
        dependencies.authManager = &auth;
        dependencies.systemPermissions = &permissions;
        dependencies.installLocationStatus = [this] {
            return installLocation;
        };
        dependencies.needsAccessibilityPermissionRecovery = [] {
            return false;
        };
        dependencies.dismissPermissionAssistant = [this] {
            ++permissionAssistantDismissals;
        };
        dependencies.displays = &displays;
        dependencies.screenGrabber = grabber;
        dependencies.audioOutputs = audio.factory();
        dependencies.systemSpeech = FakeSystemSpeechSynthesizer::factory(speech);
        dependencies.videoPlayback = [this](const QUrl &url) {
            auto playback = std::make_unique<FakeOnboardingVideoPlayback>(url);
            video = playback.get();
            return playback;
        };
        dependencies.activateApplication = [this] {
            ++activations;
        };
        dependencies.showMainWindow = [this] {
            ++mainWindowShows;
        };
        dependencies.isHomeStatusInView = [this] {
            return homeStatusInView;
        };
        dependencies.inferenceTurns = &turns;
        dependencies.scheduler = &scheduler;
        dependencies.network = &network;
        dependencies.applicationLauncher = &applicationLauncher;
        dependencies.windowList = &windowList;
        dependencies.desktopActionApproval = std::make_unique<FakeDesktopActionApprovalPresenter>(approvals);
        manager = std::make_unique<CompanionManager>(std::move(dependencies));
        QObject::connect(manager.get(), &CursorBuddyCompanion::voiceStateChanged, manager.get(),
            [this] { voiceStates.append(manager->voiceState()); });
        return *manager;
    }

    CompanionManager &startSignedIn()
    {
        signIn();
        makeManager().startCompanion();
        scheduler.runPending();
        return *manager;
    }

    // Runs the event loop (real time, for the loopback servers) and virtual timers until `condition` holds.
    bool runUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                scheduler.runPending();
                return condition();
            },
            timeoutMs);
    }

    // Keys on the fake keyboard, seen by the real monitor: "+key" presses, "-key" releases ("ctrl", "alt", "t",
    // "left", "esc").
    void type(const QString &script)
    {
        static const QHash<QString, quint16> codes { { QStringLiteral("ctrl"), FakeKeyEventSource::leftControl },
            { QStringLiteral("alt"), FakeKeyEventSource::leftOption }, { QStringLiteral("t"), 17 },
            { QStringLiteral("left"), 123 }, { QStringLiteral("esc"), BuddyPushToTalkShortcut::escapeKeyCode } };
        for (const QString &step : script.split(u' ', Qt::SkipEmptyParts)) {
            const quint16 code = codes.value(step.mid(1));
            if (step.startsWith(u'+')) {
                keys.press(code);
            } else {
                keys.release(code);
            }
            scheduler.runPending();
        }
    }

    // Press and release of the shortcut as the monitor publishes them.
    void press()
    {
        Q_EMIT manager->globalPushToTalkShortcutMonitor().shortcutTransitionPublisher(Transition::pressed);
        scheduler.runPending();
    }
    void release()
    {
        Q_EMIT manager->globalPushToTalkShortcutMonitor().shortcutTransitionPublisher(Transition::released);
        scheduler.runPending();
    }
    // The recording of the held shortcut hears its first words.
    void hearWords()
    {
        Q_EMIT dictation->speechRecognized();
        scheduler.runPending();
    }
    void escape()
    {
        Q_EMIT manager->globalPushToTalkShortcutMonitor().stopSpeechPublisher();
        scheduler.runPending();
    }
    // A question asked up to its transcript: press, record, release; the transcript is being finalised.
    void askUntilFinalising()
    {
        press();
        dictation->setPreparing(true);
        scheduler.runPending();
        dictation->setPreparing(false);
        dictation->setRecording(true);
        scheduler.runPending();
        release();
        dictation->setRecording(false);
        dictation->setFinalizing(true);
        scheduler.runPending();
    }
    // A whole question: press, record, release, finalise, final transcript.
    void ask(const QString &transcript)
    {
        askUntilFinalising();
        dictation->setFinalizing(false);
        dictation->submit(transcript);
        scheduler.runPending();
    }

    // Every analytics event recorded so far, as "name" or "name key=value" for the companion's own properties.
    QStringList analyticsEvents()
    {
        // The client sends at its (virtual) interval; the service itself is real, on loopback.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (!analytics->hasRequestInFlight() && analytics->pendingCount() > 0) {
                    analyticsScheduler.advance(std::chrono::hours(24));
                }
                return analytics->pendingCount() == 0 && !analytics->hasRequestInFlight();
            },
            5000));
        QStringList names;
        for (const QJsonObject &event : analyticsServer.receivedEvents()) {
            QString line = event.value(QStringLiteral("event")).toString();
            const QJsonObject properties = event.value(QStringLiteral("properties")).toObject();
            for (const char *key : { "permission", "error", "element_label" }) {
                if (properties.contains(QLatin1String(key))) {
                    line += QStringLiteral(" %1=%2").arg(
                        QLatin1String(key), properties.value(QLatin1String(key)).toString());
                }
            }
            names.append(line);
        }
        return names;
    }

    // The push-to-talk and reply events only (the permission events of the start left out).
    QStringList turnEvents()
    {
        QStringList events = analyticsEvents();
        events.removeIf([](const QString &event) {
            return event.startsWith(QStringLiteral("permission_granted"))
                || event == QStringLiteral("all_permissions_granted");
        });
        return events;
    }

    QStringList takeOverlayTrace()
    {
        const QStringList trace = *overlayTrace;
        overlayTrace->clear();
        return trace;
    }

    static QByteArray chatReply(const QString &text) { return FakeBackendServer::textStream({ text }); }
    QJsonObject chatBody(int index) const
    {
        return QJsonDocument::fromJson(backend.requests(QStringLiteral("/chat")).at(index).body).object();
    }

    TestEnvironment environment;
    VirtualScheduler scheduler;
    VirtualScheduler analyticsScheduler;
    QNetworkAccessManager network;
    FakeBackendServer backend;
    FakeAnalyticsServer analyticsServer;
    std::unique_ptr<AnalyticsClient> analytics;
    AuthManager auth { nullptr, scheduler };
    FakeKeyEventSource keys;
    // Another keyboard for the manager instead of `keys` (the real one, under Xvfb).
    KeyEventSource *keyEventSource = nullptr;
    FakeSystemPermissions permissions;
    InstallLocationStatus installLocation = InstallLocationStatus::inApplications;
    // Two 1000x800 displays side by side; the mouse on the right one.
    FakeDisplayProvider displays { FakeDisplayProvider::splitIntoTwo(QRect(0, 0, 2000, 800)), QPointF(1500, 400) };
    std::shared_ptr<FakeScreenGrabber> grabber = std::make_shared<FakeScreenGrabber>([] {
        QImage desktop(2000, 800, QImage::Format_RGB32);
        desktop.fill(Qt::darkCyan);
        return desktop;
    }());
    FakeAudioOutputs audio;
    // The desktop actions' world: the desktop-entry database, the windows and the user's answers.
    FakeApplicationLauncher applicationLauncher;
    FakeWindowList windowList;
    std::shared_ptr<FakeDesktopActionApprovalPresenter::Log> approvals
        = std::make_shared<FakeDesktopActionApprovalPresenter::Log>();
    std::shared_ptr<FakeSystemSpeechSynthesizer::Log> speech = std::make_shared<FakeSystemSpeechSynthesizer::Log>();
    std::shared_ptr<QStringList> overlayTrace = std::make_shared<QStringList>();
    PemoInferenceTurnManager turns;
    FakeCompanionDictation *dictation = nullptr;
    // When set, the next manager dictates for real (BuddyDictationManager) with providers from this factory, over
    // the fake microphone and permissions below; `dictation` is then none.
    BuddyDictationManager::ProviderFactory realDictation;
    FakeAudioCaptureEngine microphone;
    FakeDictationPermissions dictationPermissions;
    QPointer<FakeOnboardingVideoPlayback> video;
    int permissionAssistantDismissals = 0;
    int activations = 0; // open windows brought forward
    int mainWindowShows = 0;
    bool homeStatusInView = false; // the main window is open at its home tab
    QList<CompanionVoiceState> voiceStates;
    std::unique_ptr<CompanionManager> manager;
};

inline void PrintTo(CompanionVoiceState state, std::ostream *out)
{
    static const char *names[] = { "idle", "connecting", "listening", "processing", "responding" };
    *out << names[int(state)];
}
