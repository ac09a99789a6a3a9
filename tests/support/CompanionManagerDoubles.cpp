/*
 * Builds a CompanionManager from doubles that it keeps as public members, so a test can script and
 * inspect them while the manager runs. The constructor wires each double into
 * CompanionManager::Dependencies and then hands them over; the manager keeps pointers to most
 * members and owns the dictation and overlay doubles. grantAllPermissions flips every fake
 * permission and asks the manager to re-read them.
 */
#include "support/CompanionManagerDoubles.h"

#include "core/UserDefaults.h"

CompanionManagerDoubles::CompanionManagerDoubles(Scheduler &scheduler, AuthManager &auth)
    : grabber(std::make_shared<FakeScreenGrabber>([] {
        QImage desktop(2000, 800, QImage::Format_RGB32);
        desktop.fill(Qt::darkCyan);
        return desktop;
    }()))
{
    // The manager takes ownership; dictation keeps a raw pointer so a test can script it while
    // m_manager lives.
    auto dictationDouble = std::make_unique<FakeCompanionDictation>();
    dictation = dictationDouble.get();
    CompanionManager::Dependencies dependencies;
    dependencies.dictation = std::move(dictationDouble);
    dependencies.keyEventSource = &keys;
    dependencies.overlay = std::make_unique<FakeCompanionOverlayPresenter>(overlayTrace);
    dependencies.authManager = &auth;
    dependencies.systemPermissions = &permissions;
    // Read at each call, so a test may change installLocation after construction.
    dependencies.installLocationStatus = [this] {
        return installLocation;
    };
    dependencies.needsAccessibilityPermissionRecovery = [] {
        return false;
    };
    dependencies.dismissPermissionAssistant = [] {
    };
    // Pointers to members: m_manager is declared last, so it is destroyed before the doubles it
    // points at.
    dependencies.displays = &displays;
    dependencies.screenGrabber = grabber;
    dependencies.audioOutputs = audio.factory();
    dependencies.systemSpeech = FakeSystemSpeechSynthesizer::factory(speech);
    dependencies.videoPlayback = [](const QUrl &url) {
        return std::make_unique<FakeOnboardingVideoPlayback>(url);
    };
    dependencies.activateApplication = [] {
    };
    dependencies.inferenceTurns = &turns;
    dependencies.scheduler = &scheduler;
    dependencies.network = &network;
    m_manager = std::make_unique<CompanionManager>(std::move(dependencies));
}

CompanionManagerDoubles::~CompanionManagerDoubles() = default;

void CompanionManagerDoubles::grantAllPermissions()
{
    permissions.accessibility = true;
    permissions.inputMonitoring = true;
    permissions.screenCapture = true;
    permissions.microphone = true;
    // Written to the standard defaults, not to a double.
    UserDefaults::standard().setBoolean(CompanionManager::hasScreenContentPermissionKey, true);
    // The manager picks up the new values only on this refresh.
    m_manager->refreshAllPermissions();
}
