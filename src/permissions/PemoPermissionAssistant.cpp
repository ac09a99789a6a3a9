/*
 * Guides one privacy grant from start to end. present() resets the per-panel state, hands off any
 * earlier overlay controller, builds a new one, asks the system to open the matching privacy pane
 * and starts tracking. Tracking runs refreshOverlay on each 150 ms timer tick and on each
 * active-window change. Both sources only post a queued call, so refreshes never nest. Each
 * refresh checks the grant, looks for the settings window, and then shows, moves or hides the
 * panel. dismiss() stops tracking and clears all state; it is reached on back, on a grant, on an
 * accepted Screen Recording drop and on destruction.
 */
#include "permissions/PemoPermissionAssistant.h"

#include "core/Log.h"
#include "core/UserDefaults.h"
#include "permissions/PemoPermissionOverlayWindowController.h"
#include "permissions/PemoSystemSettingsWindowLocator.h"
#include "platform/SystemPermissions.h"
#include "platform/WindowList.h"

PemoPermissionAssistant::PemoPermissionAssistant(Scheduler &scheduler, SystemPermissions &permissions,
    PemoSystemSettingsWindowLocator &locator, WindowList *activations, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_permissions(permissions)
    , m_locator(locator)
    , m_activations(activations)
{
}

PemoPermissionAssistant::~PemoPermissionAssistant()
{
    // Going through dismiss() stops the timer and activation tracking and releases the controller
    // before the references they use go away.
    dismiss();
}

void PemoPermissionAssistant::present(
    PemoPermissionAssistantPanel panel, const PemoPermissionHostApp &hostApp, std::optional<QRectF> sourceFrameInScreen)
{
    m_activePanel = panel;
    m_pendingSourceFrameInScreen = sourceFrameInScreen;
    m_didPresentCurrentOverlay = false;
    m_didCompleteRequiredDrop = false;
    // The old controller is handed off before the new one is built, so only one panel shows.
    // releaseWhenIdle lets it live on while a drag from it is still running.
    releaseController();

    // The callbacks capture a QPointer, not this, because the overlay can outlive the assistant
    // while a drag finishes. A call that arrives after destruction then does nothing.
    QPointer<PemoPermissionAssistant> self(this);
    auto onBack = [self] {
        if (self) {
            self->handleBack();
        }
    };
    auto onAcceptedDrop = [self] {
        if (self) {
            self->handleAcceptedDrop();
        }
    };
    m_overlayController = new PemoPermissionOverlayWindowController(hostApp, panel, onBack, onAcceptedDrop, this);
    openPrivacySettings(panel);
    startTracking();
}

void PemoPermissionAssistant::openPrivacySettings(PemoPermissionAssistantPanel panel)
{
    // A failed open is only logged. The panel is still built and tracking still runs, and it shows
    // nothing until a settings window is found.
    if (!m_permissions.openPrivacyPane(PemoPermissionAssistantPanels::privacyPane(panel))) {
        Log::info(QStringLiteral("🔐 PemoPermissionAssistant: no settings application could be opened"));
    }
}

void PemoPermissionAssistant::postRefresh()
{
    // A later main-thread turn, so a step never runs inside another one.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<PemoPermissionAssistant>(this)] {
            if (self) {
                self->refreshOverlay();
            }
        },
        Qt::QueuedConnection);
}

void PemoPermissionAssistant::startTracking()
{
    // Assigning a new ScheduledTimer replaces any running one. Each tick only posts a refresh.
    m_trackingTimer
        = ScheduledTimer(m_scheduler, m_scheduler.scheduleRepeating(trackingInterval, this, [this] { postRefresh(); }));
    // Disconnecting first means repeated present() calls never leave two observers, each of which
    // would post its own refresh.
    QObject::disconnect(m_activationObserver);
    if (m_activations) {
        m_activationObserver
            = connect(m_activations, &WindowList::activeWindowChanged, this, [this] { postRefresh(); });
        m_activations->setActivationTracking(true);
    }
    // This first refresh runs at once, so a grant that is already there dismisses before any tick.
    refreshOverlay();
}

void PemoPermissionAssistant::stopTracking()
{
    m_trackingTimer.reset();
    // Activation tracking is switched off only when this assistant holds an observer connection,
    // which is exactly when it switched tracking on.
    if (m_activationObserver) {
        QObject::disconnect(m_activationObserver);
        m_activationObserver = {};
        if (m_activations) {
            m_activations->setActivationTracking(false);
        }
    }
}

void PemoPermissionAssistant::releaseController()
{
    if (m_overlayController) {
        m_overlayController->releaseWhenIdle();
    }
    // The controller deletes itself later, so the QPointer would not clear yet; it is cleared by
    // hand so later steps see no controller.
    m_overlayController = nullptr;
}

void PemoPermissionAssistant::refreshOverlay()
{
    // A queued refresh can still land after dismiss(). With no panel, dismiss runs again and only
    // resets state that is already reset.
    if (!m_activePanel) {
        dismiss();
        return;
    }
    bool keepVisible = false;
    switch (*m_activePanel) {
    case PemoPermissionAssistantPanel::accessibility:
        // Accessibility and Input Monitoring end as soon as the system reports the grant.
        if (m_permissions.isAccessibilityTrusted()) {
            dismiss();
            return;
        }
        break;
    case PemoPermissionAssistantPanel::inputMonitoring:
        if (m_permissions.isInputMonitoringAllowed()) {
            dismiss();
            return;
        }
        break;
    case PemoPermissionAssistantPanel::screenRecording:
        // Once shown, this panel stays where it first appeared until guidance ends.
        if (!m_didCompleteRequiredDrop && m_didPresentCurrentOverlay) {
            if (m_overlayController) {
                m_overlayController->orderFront();
            }
            return;
        }
        // A grant alone does not end Screen Recording guidance. The grant is recorded in user
        // defaults and the panel stays visible. Without a grant, it stays visible until the drop
        // is done, so for example ungranted with no drop gives keepVisible true.
        if (m_permissions.isScreenCaptureAllowed()) {
            UserDefaults::standard().setBoolean(confirmedScreenRecordingKey, true);
            if (m_didCompleteRequiredDrop) {
                dismiss();
                return;
            }
            keepVisible = true;
        } else {
            keepVisible = !m_didCompleteRequiredDrop;
        }
        break;
    }

    // Example: once a window has been seen, each miss leaves the panel at the last place. Misses 1
    // to 9, about 1.35 s at 150 ms, keep it there, and the 10th hides it, unless keepVisible
    // holds.
    const auto snapshot = m_locator.currentSystemSettingsWindowSnapshot();
    if (!snapshot) {
        ++m_consecutiveSnapshotMisses;
        // No window has been seen yet, so there is no place to use. The panel is shown where it
        // stands if it must stay visible, and hidden otherwise.
        if (!m_lastSnapshot) {
            if (m_overlayController) {
                keepVisible ? m_overlayController->orderFront() : m_overlayController->hide();
            }
        } else if (keepVisible || m_consecutiveSnapshotMisses < missesBeforeHiding) {
            placeAt(*m_lastSnapshot);
        } else if (m_overlayController) {
            m_overlayController->hide();
        }
        return;
    }
    m_lastSnapshot = snapshot;
    m_consecutiveSnapshotMisses = 0;
    // Only the first snapshot goes through present(), which sets full opacity, places the panel
    // and shows it. Later snapshots only move and raise it.
    if (!m_didPresentCurrentOverlay) {
        if (m_overlayController) {
            m_overlayController->present(*snapshot);
        }
        m_didPresentCurrentOverlay = true;
    } else {
        placeAt(*snapshot);
    }
}

void PemoPermissionAssistant::placeAt(const PemoSystemSettingsWindowSnapshot &snapshot)
{
    // The window can already be gone after deferred deletion, so placement is skipped then.
    if (!m_overlayController || !m_overlayController->window()) {
        return;
    }
    m_overlayController->moveTo(m_overlayController->targetOrigin(snapshot));
    m_overlayController->orderFront();
}

void PemoPermissionAssistant::dismiss()
{
    stopTracking();
    releaseController();
    // Clearing the panel makes any later queued refresh end immediately.
    m_activePanel.reset();
    m_pendingSourceFrameInScreen.reset();
    m_lastSnapshot.reset();
    m_didPresentCurrentOverlay = false;
    m_didCompleteRequiredDrop = false;
    m_consecutiveSnapshotMisses = 0;
}

void PemoPermissionAssistant::handleBack()
{
    dismiss();
}

void PemoPermissionAssistant::handleAcceptedDrop()
{
    // The flag is set for every panel, but only Screen Recording ends here. Accessibility keeps
    // waiting for the system to report the grant.
    m_didCompleteRequiredDrop = true;
    if (m_activePanel == PemoPermissionAssistantPanel::screenRecording) {
        dismiss();
    }
}
