// The permission flags, their poll, and the checks that on-screen content can really be read.
#include "account/AuthManager.h"
#include "companion/CompanionManager.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "platform/DisplayProvider.h"
#include "platform/ScreenGrabber.h"
#include "platform/SystemPermissions.h"
#include "services/Analytics.h"
#include "services/AppBundleConfiguration.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

// Set to true by refreshAllPermissions each time the poll finds screen capture allowed, so it
// records that capture was granted at least once; this code only ever writes it.
const QString confirmedScreenRecordingKey
    = QStringLiteral("com.tandrel.hasPreviouslyConfirmedScreenRecordingPermission");

// Formats the flags for the permission log lines.
QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A size with an empty error means the grab ran. On an exception the size is the default QSize (-1
// x -1) and the error holds the message, so callers must check the error first.
struct ProbeResult {
    QSize size;
    QString error;
};

// The test screenshot: the first display's pixels read once and scaled to 320 x 240, off the main thread.
ProbeResult takeProbeScreenshot(std::shared_ptr<ScreenGrabber> grabber, QRect pixelRect)
{
    // Failures from opening the session or grabbing come back as a value with error text rather
    // than as an exception, so the worker thread's future always yields a ProbeResult.
    try {
        std::unique_ptr<ScreenGrabSession> session = grabber->openSession();
        const QImage image = session->grab(pixelRect);
        if (image.isNull()) {
            return { QSize(0, 0), QString() };
        }
        // scaled(320, 240) ignores the aspect ratio by default, so any non-null grab reports 320 x
        // 240 whatever the display's size; a null grab reports 0 x 0.
        return { image.scaled(320, 240).size(), QString() };
    } catch (const std::exception &error) {
        return { QSize(), QString::fromUtf8(error.what()) };
    }
}

} // namespace

// Input monitoring is not required here, and a required move to the applications folder blocks
// everything even if every flag is true.
bool CompanionManager::hasAllRequiredPermissions() const
{
    return !m_requiresInstallToApplicationsBeforeGrantingAccessibility && m_hasAccessibilityPermission
        && m_hasScreenRecordingPermission && m_hasMicrophonePermission && m_hasScreenContentPermission;
}

void CompanionManager::refreshAllPermissions()
{
    // The old values are snapshotted so that the change log, the grant events and the signal fire
    // only on transitions, not on every poll.
    const bool hadAccessibility = m_hasAccessibilityPermission;
    const bool hadInputMonitoring = m_hasInputMonitoringPermission;
    const bool hadInstallRequirement = m_requiresInstallToApplicationsBeforeGrantingAccessibility;
    const bool hadRecoveryFlow = m_shouldShowAccessibilityPermissionRecoveryFlow;
    const bool hadScreenRecording = m_hasScreenRecordingPermission;
    const bool hadMicrophone = m_hasMicrophonePermission;
    const bool hadAllRequired = hasAllRequiredPermissions();
    const bool hadScreenContent = m_hasScreenContentPermission;

    UserDefaults &defaults = UserDefaults::standard();
    // With no install-location callback set, the install is treated as required, so accessibility
    // stays false whatever the system reports.
    const bool requiresInstall
        = !m_installLocationStatus || m_installLocationStatus() != InstallLocationStatus::inApplications;
    m_requiresInstallToApplicationsBeforeGrantingAccessibility = requiresInstall;
    m_hasAccessibilityPermission = !requiresInstall && m_systemPermissions.isAccessibilityTrusted();
    // While accessibility holds, the assistant is dismissed and the key is removed on every poll,
    // not only on the first grant.
    if (m_hasAccessibilityPermission) {
        if (m_dismissPermissionAssistant) {
            m_dismissPermissionAssistant();
        }
        defaults.remove(AppInstallLocationManager::openedAccessibilitySettingsKey);
    }
    m_shouldShowAccessibilityPermissionRecoveryFlow = !requiresInstall && !m_hasAccessibilityPermission
        && m_needsAccessibilityPermissionRecovery && m_needsAccessibilityPermissionRecovery();
    m_hasInputMonitoringPermission = m_systemPermissions.isInputMonitoringAllowed();
    // The shortcut monitor runs only while both accessibility and input monitoring hold, and start
    // or stop is called on every poll.
    if (m_hasAccessibilityPermission && m_hasInputMonitoringPermission) {
        m_globalPushToTalkShortcutMonitor->start();
    } else {
        m_globalPushToTalkShortcutMonitor->stop();
    }
    m_hasScreenRecordingPermission = m_systemPermissions.isScreenCaptureAllowed();
    if (m_hasScreenRecordingPermission) {
        defaults.setBoolean(confirmedScreenRecordingKey, true);
    }
    m_hasMicrophonePermission = m_systemPermissions.isMicrophoneAuthorized();

    // Screen content is left out here because it is updated later; it is compared on its own
    // before the signal.
    const bool changed = hadAccessibility != m_hasAccessibilityPermission
        || hadInputMonitoring != m_hasInputMonitoringPermission
        || hadInstallRequirement != m_requiresInstallToApplicationsBeforeGrantingAccessibility
        || hadRecoveryFlow != m_shouldShowAccessibilityPermissionRecoveryFlow
        || hadScreenRecording != m_hasScreenRecordingPermission || hadMicrophone != m_hasMicrophonePermission;
    if (changed) {
        Log::info(
            QStringLiteral("🔑 Permissions — installToApplications: %1, accessibilityRecovery: %2, "
                           "accessibility: %3, inputMonitoring: %4, screen: %5, mic: %6, screenContent: %7")
                .arg(flagText(m_requiresInstallToApplicationsBeforeGrantingAccessibility),
                    flagText(m_shouldShowAccessibilityPermissionRecoveryFlow), flagText(m_hasAccessibilityPermission),
                    flagText(m_hasInputMonitoringPermission), flagText(m_hasScreenRecordingPermission),
                    flagText(m_hasMicrophonePermission), flagText(m_hasScreenContentPermission)));
    }
    const std::pair<bool, std::pair<bool, const char *>> grants[] = {
        { hadAccessibility, { m_hasAccessibilityPermission, "accessibility" } },
        { hadInputMonitoring, { m_hasInputMonitoringPermission, "input_monitoring" } },
        { hadScreenRecording, { m_hasScreenRecordingPermission, "screen_recording" } },
        { hadMicrophone, { m_hasMicrophonePermission, "microphone" } },
    };
    for (const auto &[before, now] : grants) {
        // Only false-to-true transitions are reported. A revoked permission sends no event, and
        // granting it again sends a new one.
        if (!before && now.first) {
            Analytics::capture(QStringLiteral("permission_granted"),
                { { QStringLiteral("permission"), QString::fromLatin1(now.second) } });
        }
    }

    // Screen content can only be true while screen recording is. It is restored from the stored
    // key, and once true it stays true until recording is lost.
    if (m_hasScreenRecordingPermission) {
        if (!m_hasScreenContentPermission) {
            m_hasScreenContentPermission = defaults.boolean(hasScreenContentPermissionKey);
        }
    } else {
        m_hasScreenContentPermission = false;
    }
    if (m_hasScreenRecordingPermission && !m_hasScreenContentPermission) {
        // scheduleScreenContentValidation ignores repeat calls while a check is pending, so a poll
        // every interval does not pile up checks.
        scheduleScreenContentValidation();
    }
    // Screen content is settled above so that it counts towards this one-time event.
    if (!hadAllRequired && hasAllRequiredPermissions()) {
        Analytics::capture(QStringLiteral("all_permissions_granted"));
    }
    if (changed || hadScreenContent != m_hasScreenContentPermission) {
        Q_EMIT permissionsChanged();
    }
    // Runs after every flag has been updated, because the status text reads them.
    refreshGlobalPushToTalkStatusMessage();
}

void CompanionManager::startAccessibilityCheckTimer()
{
    // The repeating callback only queues the refresh onto the manager's thread. The QPointer turns
    // a tick that arrives after destruction into a no-op.
    m_accessibilityCheckTimer = ScheduledTimer(m_scheduler,
        m_scheduler.scheduleRepeating(accessibilityCheckInterval, this, [self = QPointer<CompanionManager>(this)] {
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self) {
                        self->refreshAllPermissions();
                    }
                },
                Qt::QueuedConnection);
        }));
}

void CompanionManager::scheduleScreenContentValidation()
{
    // Only one validation runs at a time; the token stays in this member until the queued reset
    // below clears it.
    if (m_screenContentValidationTask) {
        return;
    }
    CancelToken token;
    m_screenContentValidationTask = token;
    spawn(this, [self = QPointer<CompanionManager>(this), token]() -> QCoro::Task<> {
        // On X11 the readable content is the list of displays: if any is listed, its pixels can be read.
        if (self && !token.isCancelled() && !self->m_displays.displays().isEmpty()) {
            if (!self->m_hasScreenContentPermission) {
                self->m_hasScreenContentPermission = true;
                Q_EMIT self->permissionsChanged();
            }
            UserDefaults::standard().setBoolean(hasScreenContentPermissionKey, true);
        }
        // The reset is queued and runs even when no display was listed, so a later poll can
        // schedule a new check. A cancelled token leaves the member untouched.
        QMetaObject::invokeMethod(
            self,
            [self, token] {
                if (self && self->m_screenContentValidationTask && !token.isCancelled()) {
                    self->m_screenContentValidationTask.reset();
                }
            },
            Qt::QueuedConnection);
        co_return;
    });
}

void CompanionManager::setRequestingScreenContent(bool requesting)
{
    // Emits only on a real change, so repeated calls with the same value stay silent.
    if (m_isRequestingScreenContent != requesting) {
        m_isRequestingScreenContent = requesting;
        Q_EMIT isRequestingScreenContentChanged();
    }
}

QCoro::Task<> CompanionManager::requestScreenContentPermission()
{
    QPointer<CompanionManager> self(this);
    const QList<DisplayDescription> displays = m_displays.displays();
    // With no display or no grabber, the request ends with no result and only the requesting flag
    // is cleared.
    if (displays.isEmpty() || !m_screenGrabber) {
        setRequestingScreenContent(false);
        co_return;
    }
    // Only the first display is probed, on a thread-pool thread, so the grab does not block the
    // main thread.
    QFuture<ProbeResult> probing = QtConcurrent::run(takeProbeScreenshot, m_screenGrabber, displays.first().pixelRect);
    const ProbeResult result = co_await probing;
    // The manager may be destroyed during the await; nothing is touched then, not even the
    // requesting flag.
    if (!self) {
        co_return;
    }
    if (!result.error.isEmpty()) {
        Log::warning(QStringLiteral("⚠️ Screen content permission request failed: %1").arg(result.error));
        setRequestingScreenContent(false);
        co_return;
    }
    // The error-free results are 320 x 240 from a real grab, which counts as captured, or 0 x 0
    // from a null image, which does not.
    const bool didCapture = result.size.width() >= 1 && result.size.height() >= 1;
    Log::info(QStringLiteral("🔑 Screen content capture result — width: %1, height: %2, didCapture: %3")
                  .arg(result.size.width())
                  .arg(result.size.height())
                  .arg(flagText(didCapture)));
    // recordScreenContentProbeResult clears the requesting flag in both outcomes.
    recordScreenContentProbeResult(didCapture);
}

void CompanionManager::recordScreenContentProbeResult(bool didCapture)
{
    setRequestingScreenContent(false);
    // A failed probe leaves the permission flag and the stored key as they were.
    if (!didCapture) {
        return;
    }
    if (!m_hasScreenContentPermission) {
        m_hasScreenContentPermission = true;
        Q_EMIT permissionsChanged();
    }
    // Stored and reported on every successful probe, even when the flag was already true.
    UserDefaults::standard().setBoolean(hasScreenContentPermissionKey, true);
    Analytics::capture(
        QStringLiteral("permission_granted"), { { QStringLiteral("permission"), QStringLiteral("screen_content") } });
    // The overlay step follows only when onboarding is done, every permission holds, the overlay
    // is hidden, the cursor mode is not hiddenUntilActive, and a signed-in account backend exists.
    if (UserDefaults::standard().boolean(hasCompletedOnboardingKey) && hasAllRequiredPermissions()
        && !m_isOverlayVisible && m_cursorVisibilityMode != CursorVisibilityMode::hiddenUntilActive
        && AppBundleConfiguration::isSupabaseConfigured() && m_authManager && m_authManager->isSignedIn()) {
        showOverlayStep();
    }
}
