// Process entry of the pemo executable: one instance per user, the Linux platform objects made once, the
// long-lived managers assembled from them, and the application delegate's launch and life cycle.

#include "account/AuthClientFactory.h"
#include "account/AuthManager.h"
#include "app/CompanionAppDelegate.h"
#include "app/CompanionMainWindowManager.h"
#include "app/CompanionManagerPanelSource.h"
#include "app/MenuBarPanelManager.h"
#include "app/ProcessEnd.h"
#include "app/ProcessEndSignals.h"
#include "app/UpdateFeedConfiguration.h"
#include "companion/CompanionManager.h"
#include "companion/CompanionOverlayControllers.h"
#include "companion/DictationManagerAdapter.h"
#include "companion/MediaOnboardingVideoPlayback.h"
#include "companion/PemoInferenceTurnManager.h"
#include "companion/WorkerRequestHeadersProvider.h"
#include "core/Async.h"
#include "core/BundleInfo.h"
#include "core/Log.h"
#include "core/NetworkAccess.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "design/DSPalette.h"
#include "design/ToolTipDelayStyle.h"
#include "overlay/BuddyOverlayContent.h"
#include "overlay/OverlayWindowManager.h"
#include "overlay/PointerSampler.h"
#include "overlay/RandomSource.h"
#include "permissions/AppInstallLocationManager.h"
#include "permissions/PemoPermissionAssistant.h"
#include "permissions/PemoPermissionHostApp.h"
#include "permissions/PemoPermissionOverlayWindowController.h"
#include "permissions/PemoSystemSettingsWindowLocator.h"
#include "platform/linux/BrowserWebAuthenticationSession.h"
#include "platform/linux/EspeakSystemSpeechSynthesizer.h"
#include "platform/linux/FeedUpdater.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/LinuxApplicationLauncher.h"
#include "platform/linux/LinuxDictationPermissions.h"
#include "platform/linux/LinuxSystemPermissions.h"
#include "platform/linux/LocalSocketSingleInstance.h"
#include "platform/linux/QCursorPointerLocation.h"
#include "platform/linux/QtAudioCaptureEngine.h"
#include "platform/linux/QtAudioOutput.h"
#include "platform/linux/QtKeychainTranscriptionKeyStore.h"
#include "platform/linux/X11CompositingDetector.h"
#include "platform/linux/X11CursorLocator.h"
#include "platform/linux/X11DisplayLoss.h"
#include "platform/linux/X11DisplayProvider.h"
#include "platform/linux/X11KeyboardFocus.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/linux/XInput2KeyEventSource.h"
#include "platform/linux/XInput2PointerButtonWatcher.h"
#include "platform/linux/XRenderWindowSprites.h"
#include "platform/linux/XcbFrameConnection.h"
#include "platform/linux/XcbWindowContents.h"
#include "platform/linux/XcbWindowList.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/linux/XdgDesktopEntryRegistrar.h"
#include "realtime/PemoDesktopActionApprovalDialogPresenter.h"
#include "services/Analytics.h"
#include "services/AppBundleConfiguration.h"
#include "services/AppUpdaterManager.h"
#include "voice/BuddyDictationManager.h"
#include "voice/BuddyTranscriptionProviderChoice.h"

#include <QApplication>
#include <QEventLoop>
#include <QNetworkReply>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QtConcurrent>

#include <malloc.h>
#include <memory>

namespace {

// Set once a signal asked for the end. exit() also ends a modal loop (the move prompt), after which launch must not
// carry on into a new event loop.
bool terminationRequested = false;

void logDisplayLoss(const QString &why)
{
    Log::warning(
        QStringLiteral("⚠️ Pemo: the connection to the display was lost (%1); ending without it").arg(why));
}

// Waits, within `bound`, for queued analytics events to leave.
void flushAnalytics(std::chrono::milliseconds bound)
{
    AnalyticsClient *client = Analytics::sharedClient();
    if (!client || client->pendingCount() == 0) {
        return;
    }
    QEventLoop loop;
    spawn(&loop, [client, bound, &loop]() -> QCoro::Task<> {
        co_await client->flush(bound);
        loop.quit();
    });
    loop.exec();
}

} // namespace

// The process from its start to the end of its own objects; main() then ends it.
static int runPemo(int argc, char *argv[]);

int main(int argc, char *argv[])
{
    const int status = runPemo(argc, argv);
    // Everything of Pemo's is gone, its audio streams and their threads among them. What is left to the libraries'
    // teardown at exit races the sound server's loop (see ProcessEnd), so the process ends here.
    ProcessEnd::withoutLibraryTeardown(status);
}

int runPemo(int argc, char *argv[])
{
    // Before the first line is written: a reader of the output that goes away (`pemo | head`) must not end Pemo.
    ProcessEndSignals::keepBrokenPipesQuiet();
    // Blocks of 128 KiB and more get mappings of their own, which go back to the system when freed. The C library
    // otherwise raises that threshold each time such a block is freed, after which the speech model loaded again at
    // the next key-down is built in the heap and cleared page by page: megabytes more for every question after the
    // first.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Three arenas at most, which the threads share. By default each thread that allocates gets one of its own (up to
    // eight per core), and every arena keeps the partly used pages of what it once held: the threads of a turn (the
    // recording, the capture, the thread pool's workers) each left a few hundred KiB behind that trimming cannot give
    // back. The C library hands a new arena to each of the first threads to allocate, and to every thread after them
    // one of the three in turn: the main thread's, the toolkit's X connection reader's (the first thread) and the
    // on-device recogniser's (made next, before the D-Bus, network and pool threads; OnDeviceSpeechRecognizer waits
    // until its thread holds an arena). So the recogniser, whose model is built and freed block by block in every turn,
    // never shares the main thread's arena nor the reader's that the main thread waits for; the threads made later
    // (D-Bus, network, the pool, the recording and the sound server's loop) share all three with it.
    mallopt(M_ARENA_MAX, 3);

    // A later launch hands its request to the running Pemo before it builds a GUI application (tens of
    // milliseconds, more on a busy machine), so the running one shows its window that much sooner.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i) {
        rawArguments.append(QString::fromLocal8Bit(argv[i]));
    }
    if (LocalSocketSingleInstance::forwardToRunningInstance(SingleInstance::urlArguments(rawArguments))) {
        return 0;
    }

    auto windowContents = std::make_unique<XcbWindowContentsOverTheConnection>();
    QApplication application(argc, argv);
    windowContents.reset();
    // Until everything is made, a lost display ends the process with the settings closed.
    X11DisplayLoss::install([](const QString &why, bool) {
        logDisplayLoss(why);
        UserDefaults::standard().close();
        ProcessEnd::withoutLibraryTeardown(1);
    });
    // Before the platform theme first applies its settings (at the event loop's first turn), which is when it
    // decides whether the application's palette is its own.
    DSPalette::applyToApplication();
    QApplication::setApplicationName(QStringLiteral("Pemo"));
    QApplication::setOrganizationName(QStringLiteral("tandrel"));
    QApplication::setDesktopFileName(QStringLiteral("com.tandrel.pemo"));
    QApplication::setQuitOnLastWindowClosed(false);
    Scheduler &scheduler = Scheduler::system();

    // One Pemo per user: a second launch hands over a reopen or its callback URLs and ends.
    LocalSocketSingleInstance singleInstance(scheduler);
    const QList<QUrl> launchUrls = SingleInstance::urlArguments(QCoreApplication::arguments());
    if (singleInstance.claim(launchUrls) == SingleInstance::Claim::forwarded) {
        return 0;
    }
    // SIGTERM, SIGINT and SIGHUP end the process through the same steps as Quit.
    ProcessEndSignals endSignals;
    QObject::connect(&endSignals, &ProcessEndSignals::endRequested, &application, [](int signal) {
        Log::info(QStringLiteral("🎯 Pemo: ending on %1").arg(ProcessEndSignals::nameOf(signal)));
        terminationRequested = true;
        // exit(), not quit(): quit() first asks every window to close and gives up when the main window
        // declines (it only hides), which would leave the process running.
        QCoreApplication::exit(0);
    });
    if (!endSignals.start()) {
        Log::warning(
            QStringLiteral("⚠️ Pemo: termination signals will end the process without its shutdown steps"));
    }
    ToolTipDelayStyle::install();
    // A full disk may get space back: settings that could not be written are tried again meanwhile.
    UserDefaults::standard().retryFailedWrites(scheduler, std::chrono::seconds(5));

    // Platform objects, made once.
    LinuxApplicationLauncher launcher;
    LinuxSystemPermissions systemPermissions(launcher);
    XdgDesktopEntryRegistrar desktopEntries;
    XdgAutostartLoginItem loginItem;
    XInput2KeyEventSource keyEvents;
    XInput2PointerButtonWatcher pointerButtons;
    X11KeyboardFocus keyboardFocus;
    X11DisplayProvider displays;
    X11CompositingDetector compositor;
    X11CursorLocator cursorLocator;
    // The pointer's reads while it moves and the buddy's draws share one connection, and go out together.
    const auto frameConnection = std::make_shared<XcbFrameConnection>();
    QCursorPointerLocation pointerLocation(frameConnection);
    QtAudioCaptureEngine audioCapture;
    LinuxDictationPermissions dictationPermissions;
    QtKeychainTranscriptionKeyStore transcriptionKeys;
    XcbWindowList windowList;
    // The guidance panel follows the settings window over a connection of its own, so its activation tracking
    // never mixes with the desktop actions' queries.
    XcbWindowList settingsWindows;
    QNetworkAccessManager &network = NetworkAccess::shared();

    // The session lives in the Secret Service keyring. Deliberately never destroyed: backend requests may ask for a
    // token until the very end of the process.
    static AuthManager *const authManager = new AuthManager(
        AuthClientFactory::makeAuthClient(
            std::make_shared<KeychainSecretStore>(QString::fromLatin1(AuthClientFactory::keychainServiceIdentifier)),
            scheduler, network),
        scheduler, [] { return std::make_unique<BrowserWebAuthenticationSession>(); },
        // A copy that was not moved into ~/Applications (or runs elsewhere) must still get its sign-in links back.
        [&desktopEntries] { return desktopEntries.ensureCallbackSchemeHandler(BundleInfo::main().bundlePath()); });
    AuthManager &auth = *authManager;
    PemoInferenceTurnManager &turns = PemoInferenceTurnManager::shared();
    const WorkerRequestHeadersProvider backendHeaders
        = defaultWorkerRequestHeadersProvider([&auth] { return auth.accessToken(); }, turns);

    AppInstallLocationManager installLocation(
        launcher, desktopEntries, systemPermissions, singleInstance, scheduler, [] { QCoreApplication::exit(0); });
    AppUpdaterManager updater(std::make_unique<FeedUpdater>(updateFeedConfiguration(), scheduler, network));

    // The guidance panel over the desktop's settings, shared by the tray panel, the main window and the companion.
    PemoSystemSettingsWindowLocator settingsWindowLocator(
        settingsWindows, LinuxSystemPermissions::settingsWindowClasses());
    PemoPermissionAssistant permissionAssistant(scheduler, systemPermissions, settingsWindowLocator, &settingsWindows);
    const auto presentPermissionAssistant = [&permissionAssistant](PemoPermissionAssistantPanel panel) {
        permissionAssistant.present(panel, PemoPermissionHostApp::fromBundle(BundleInfo::main()));
    };

    // Dictation: the provider named by the bundle, asked for anew when the upload key appears or goes away.
    BuddyTranscriptionProviderChoice providerChoice(scheduler, &transcriptionKeys, backendHeaders);
    auto dictationManager = std::make_unique<BuddyDictationManager>(
        [&providerChoice] { return providerChoice.makeTranscriptionProvider(); }, audioCapture, dictationPermissions,
        scheduler);
    BuddyDictationManager *dictation = dictationManager.get();
    QObject::connect(&providerChoice, &BuddyTranscriptionProviderChoice::availabilityChanged, dictation,
        [dictation] { dictation->refreshTranscriptionProvider(); });
    spawn(&transcriptionKeys, [&transcriptionKeys]() -> QCoro::Task<> { co_await transcriptionKeys.load(); });

    auto overlay = std::make_unique<CompanionOverlayControllers>(compositor, cursorLocator, scheduler);
    CompanionOverlayControllers *overlayControllers = overlay.get();

    CompanionManager::Dependencies dependencies;
    dependencies.dictation = std::make_unique<DictationManagerAdapter>(std::move(dictationManager));
    dependencies.keyEventSource = &keyEvents;
    dependencies.overlay = std::move(overlay);
    dependencies.authManager = &auth;
    dependencies.systemPermissions = &systemPermissions;
    dependencies.installLocationStatus = [&installLocation] {
        return installLocation.installLocationStatus();
    };
    dependencies.needsAccessibilityPermissionRecovery = [&installLocation] {
        return installLocation.needsAccessibilityPermissionRecovery();
    };
    dependencies.dismissPermissionAssistant = [&permissionAssistant] {
        permissionAssistant.dismiss();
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
    dependencies.videoPlayback = [](const QUrl &url) {
        return std::make_unique<MediaOnboardingVideoPlayback>(url);
    };
    CompanionAppDelegate *delegatePointer = nullptr;
    dependencies.activateApplication = [&delegatePointer] {
        if (delegatePointer) {
            delegatePointer->bringShownMainWindowForward();
        }
    };
    dependencies.showMainWindow = [&delegatePointer] {
        if (delegatePointer) {
            // Opens it when closed; one already open is brought forward.
            delegatePointer->showMainWindow();
            delegatePointer->bringShownMainWindowForward();
        }
    };
    dependencies.isHomeStatusInView = [&delegatePointer] {
        return delegatePointer && delegatePointer->mainWindowManager()
            && delegatePointer->mainWindowManager()->showsHome();
    };
    dependencies.inferenceTurns = &turns;
    dependencies.scheduler = &scheduler;
    dependencies.network = &network;
    dependencies.applicationLauncher = &launcher;
    dependencies.windowList = &windowList;
    dependencies.desktopActionApproval
        = std::make_unique<PemoDesktopActionApprovalDialogPresenter>(scheduler, &windowList);
    dependencies.realtimeAudioCaptureEngine = std::make_unique<QtAudioCaptureEngine>();
    CompanionManager companion(std::move(dependencies));

    // The buddy drawn in every overlay window.
    PointerSampler pointerSampler(pointerLocation, scheduler);
    // A buddy that only follows the pointer moves on the X server instead of being repainted.
    XRenderWindowSprites windowSprites(frameConnection);
    BuddyOverlayContent buddyContent(
        companion, pointerSampler, scheduler, RandomSource::system(), windowSprites.factory());
    overlayControllers->overlayWindowManager().setContentViewFactory(
        [&buddyContent](QScreen *screen, bool isFirstAppearance, bool playLaunchHandWave) {
            return buddyContent.makeView(screen, isFirstAppearance, playLaunchHandWave);
        });

    CompanionManagerPanelSource panelSource(companion);

    // What a turn held (the reply's audio, the transcription socket and its buffers, the screenshots) is free once
    // it is over, and so is what the tray panel used while it was open, but free() gives back to the system only
    // what lies at the top of an arena. A few seconds after either, while nobody waits on the process, the free
    // pages of every arena go back too; never during a turn.
    ScheduledTimer trimLater;
    const QObject trimming; // ends the connections before the timer they use
    const auto trimSoonIfIdle = [&] {
        if (companion.voiceState() != CompanionVoiceState::idle) {
            trimLater.reset();
            return;
        }
        trimLater = ScheduledTimer(scheduler, scheduler.schedule(std::chrono::seconds(3), &companion, [] {
            (void)QtConcurrent::run([] { malloc_trim(0); });
        }));
    };
    QObject::connect(&companion, &CompanionManager::voiceStateChanged, &trimming, trimSoonIfIdle);

    CompanionAppDelegate::Parts parts;
    parts.authManager = &auth;
    parts.appUpdaterManager = &updater;
    parts.loginItem = &loginItem;
    parts.moveToApplicationsIfOffered = [&installLocation] {
        // A termination while the prompt is open ends the launch too.
        return installLocation.shouldOfferMoveAtLaunch() && (installLocation.promptToMove() || terminationRequested);
    };
    parts.startCompanion = [&companion, &audioCapture, &scheduler] {
        companion.startCompanion();
        // The sound server is found on the capture thread once the tray is up, not at the first key-down, where
        // the recording must begin at once. The device identifier every backend request carries is made then too,
        // while nobody waits: made and written to disk (with a wait for the disk) on first use, it would otherwise
        // be made at the first question. It stays on this thread, where a failing write schedules its retries.
        scheduler.schedule(std::chrono::seconds(1), &audioCapture, [&audioCapture] {
            audioCapture.prepare();
            (void)AppBundleConfiguration::deviceIdentifier();
        });
    };
    parts.stopCompanion = [&companion] {
        companion.stopCompanion();
    };
    parts.refreshAllPermissions = [&companion] {
        companion.refreshAllPermissions();
    };
    parts.setUpAnalytics = [] {
        Analytics::setUp(Analytics::configurationFromBundle());
    };
    parts.makeMenuBarPanelManager = [&] {
        CompanionPanelView::Services services;
        services.permissions = &systemPermissions;
        services.installLocation = &installLocation;
        services.presentPermissionAssistant = presentPermissionAssistant;
        services.activateApplication = [&delegatePointer] {
            if (delegatePointer) {
                delegatePointer->showMainWindow();
            }
        };
        auto manager = std::make_unique<MenuBarPanelManager>(
            panelSource, auth, cursorLocator, pointerButtons, keyboardFocus, scheduler, std::move(services));
        QObject::connect(manager.get(), &MenuBarPanelManager::panelHidden, &trimming, trimSoonIfIdle);
        return manager;
    };
    parts.makeMainWindowManager = [&] {
        PemoMainWindowView::Services services;
        services.permissions = &systemPermissions;
        services.installLocation = &installLocation;
        services.presentPermissionAssistant = presentPermissionAssistant;
        services.shortcutKeySource = [](quint32 window) -> std::unique_ptr<KeyEventSource> {
            return std::make_unique<XInput2KeyEventSource>(QByteArray(), window);
        };
        return std::make_unique<CompanionMainWindowManager>(companion, auth, updater, std::move(services));
    };
    CompanionAppDelegate delegate(std::move(parts));
    delegatePointer = &delegate;

    QObject::connect(&singleInstance, &SingleInstance::reopenRequested, &delegate,
        [&delegate] { delegate.applicationShouldHandleReopen(); });
    QObject::connect(&singleInstance, &SingleInstance::urlsReceived, &delegate,
        [&delegate](const QList<QUrl> &urls) { delegate.applicationOpenURLs(urls); });
    QObject::connect(
        &application, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                delegate.applicationGainedFocus(QGuiApplication::focusWindow());
            }
        });

    const auto launched = [&] {
        // An installed copy keeps its desktop entry current, so the desktop's menu and the sign-in callback scheme
        // lead to it (a move writes the entry too; an install by other means relies on this).
        if (installLocation.isInstalledInApplications()) {
            desktopEntries.registerApplication(BundleInfo::main().bundlePath());
        }
        delegate.applicationDidStart(CompanionAppDelegate::launchOrigin(QCoreApplication::arguments()),
            QSystemTrayIcon::isSystemTrayAvailable());
        delegate.applicationOpenURLs(launchUrls);
    };
    // The moved copy never took over: this one carries on where its launch stopped.
    QObject::connect(&installLocation, &AppInstallLocationManager::handoverFailed, &delegate, [&] {
        if (delegate.resumeLaunchAfterFailedMove()) {
            launched();
        }
    });
    if (delegate.applicationDidFinishLaunching()) {
        launched();
    }
    // The end, from Quit, a signal or a lost display: what the user did is kept (the session in the keyring, the
    // settings on disk) before the process ends. Without the display, only an event loop that goes on without it
    // (`canWait`) lets the keyring and the analytics finish.
    const auto finish = [&](bool canWait) {
        // From here on a new launch becomes the running instance itself instead of handing its request to this one.
        singleInstance.release();
        delegate.applicationWillTerminate();
        if (canWait) {
            QCoro::waitFor(auth.finishSavingSession(std::chrono::seconds(2)));
            flushAnalytics(std::chrono::seconds(2));
        }
        // Requests still under way (the connection's warm-up, after a quick quit) end here. Left to the network
        // manager's end with the application, its thread stops before it tidies what they held.
        for (QNetworkReply *reply : network.findChildren<QNetworkReply *>()) {
            reply->abort();
        }
        // Settings written up to here (during termination too) reach the file now, and nothing is written after: the
        // settings' own deferred write needs the event loop, and at exit Qt has torn down what a write uses.
        if (!UserDefaults::standard().close()) {
            Log::warning(QStringLiteral("⚠️ Pemo: quitting without these settings, which could not be written: %1")
                             .arg(UserDefaults::standard().unsavedKeys().join(QStringLiteral(", "))));
        }
        Log::info(QStringLiteral("🎯 Pemo: Quit"));
    };
    X11DisplayLoss::install([&finish](const QString &why, bool canWait) {
        logDisplayLoss(why);
        if (!canWait) {
            Log::warning(QStringLiteral("⚠️ Pemo: the keyring's last write is not waited for"));
        }
        finish(canWait);
        ProcessEnd::withoutLibraryTeardown(1);
    });

    const int status = terminationRequested ? 0 : QApplication::exec();
    finish(true);
    // What follows tears down the objects the full ending uses.
    X11DisplayLoss::install([](const QString &why, bool) {
        logDisplayLoss(why);
        ProcessEnd::withoutLibraryTeardown(1);
    });
    return status;
}
