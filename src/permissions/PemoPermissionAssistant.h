#pragma once

#include "core/Scheduler.h"
#include "permissions/PemoPermissionAssistantPanel.h"
#include "permissions/PemoPermissionHostApp.h"
#include "permissions/PemoSystemSettingsWindowSnapshot.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <optional>

class PemoPermissionOverlayWindowController;
class PemoSystemSettingsWindowLocator;
class SystemPermissions;
class WindowList;

// Guides the user through one privacy grant: opens the desktop's settings, lays the guidance panel over the
// bottom of the settings window, follows that window (every 0.15 s and whenever another window becomes
// active) and ends when the grant is there, the required drop was accepted or the user goes back. One assistant
// per process, made by the application; at most one panel at a time. Main thread only.
class PemoPermissionAssistant final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds trackingInterval { 150 };
    // Ticks without a settings window before the panel is hidden.
    static constexpr qint64 missesBeforeHiding = 10;
    static inline const QString confirmedScreenRecordingKey
        = QStringLiteral("com.tandrel.hasPreviouslyConfirmedScreenRecordingPermission");

    // `activations` (optional) reports when another window becomes active.
    PemoPermissionAssistant(Scheduler &scheduler, SystemPermissions &permissions,
        PemoSystemSettingsWindowLocator &locator, WindowList *activations, QObject *parent = nullptr);
    ~PemoPermissionAssistant() override;

    void present(PemoPermissionAssistantPanel panel, const PemoPermissionHostApp &hostApp,
        std::optional<QRectF> sourceFrameInScreen = std::nullopt);
    void dismiss();

    // One tracking step; public for the tracking timer's and activation observer's queued calls.
    void refreshOverlay();
    void handleBack();
    void handleAcceptedDrop();

    PemoPermissionOverlayWindowController *overlayController() const { return m_overlayController; }
    std::optional<PemoPermissionAssistantPanel> activePanel() const { return m_activePanel; }
    bool isTracking() const { return m_trackingTimer.isActive(); }
    bool hasActivationObserver() const { return bool(m_activationObserver); }
    std::optional<PemoSystemSettingsWindowSnapshot> lastSnapshot() const { return m_lastSnapshot; }
    qint64 consecutiveSnapshotMisses() const { return m_consecutiveSnapshotMisses; }
    bool didPresentCurrentOverlay() const { return m_didPresentCurrentOverlay; }
    bool didCompleteRequiredDrop() const { return m_didCompleteRequiredDrop; }

private:
    void openPrivacySettings(PemoPermissionAssistantPanel panel);
    void startTracking();
    void stopTracking();
    void postRefresh();
    void placeAt(const PemoSystemSettingsWindowSnapshot &snapshot);
    void releaseController();

    Scheduler &m_scheduler;
    SystemPermissions &m_permissions;
    PemoSystemSettingsWindowLocator &m_locator;
    QPointer<WindowList> m_activations;

    QPointer<PemoPermissionOverlayWindowController> m_overlayController;
    ScheduledTimer m_trackingTimer;
    QMetaObject::Connection m_activationObserver;
    std::optional<PemoPermissionAssistantPanel> m_activePanel;
    std::optional<QRectF> m_pendingSourceFrameInScreen;
    bool m_didPresentCurrentOverlay = false;
    std::optional<PemoSystemSettingsWindowSnapshot> m_lastSnapshot;
    qint64 m_consecutiveSnapshotMisses = 0;
    bool m_didCompleteRequiredDrop = false;
};
