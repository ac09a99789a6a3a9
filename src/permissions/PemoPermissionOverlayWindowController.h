#pragma once

#include "permissions/PemoPermissionAssistantPanel.h"
#include "permissions/PemoPermissionHostApp.h"
#include "permissions/PemoSystemSettingsWindowSnapshot.h"

#include <QObject>
#include <QPointer>

#include <functional>

class PemoPassiveOverlayPanel;
class PemoPermissionOverlayContentView;

// Owns the guidance panel's window: builds it hidden, places it over the bottom of the settings window and
// shows, hides and closes it. The window is destroyed with the controller, never while a drag from it is
// running.
class PemoPermissionOverlayWindowController final : public QObject
{
    Q_OBJECT

public:
    PemoPermissionOverlayWindowController(const PemoPermissionHostApp &hostApp, PemoPermissionAssistantPanel panel,
        std::function<void()> onBack, std::function<void()> onAcceptedDrop, QObject *parent = nullptr);
    ~PemoPermissionOverlayWindowController() override;

    PemoPermissionAssistantPanel panel() const { return m_panel; }
    QWidget *window() const;
    PemoPermissionOverlayContentView *contentView() const;

    // The panel's top-left corner for a settings window: centred on the part of the window right of its
    // sidebar, its bottom 14 points above the window's bottom, kept 8 points inside the usable screen area.
    QPoint targetOrigin(const PemoSystemSettingsWindowSnapshot &snapshot) const;
    static QPointF targetOrigin(const PemoSystemSettingsWindowSnapshot &snapshot, int panelHeight);

    // First showing at a snapshot.
    void present(const PemoSystemSettingsWindowSnapshot &snapshot);
    void moveTo(const QPoint &origin);
    // Shows the window where it stands and raises it, without activating anything.
    void orderFront();
    void hide();
    void close();

    // Destroys the controller as soon as no drag from its panel is running.
    void releaseWhenIdle();

private:
    PemoPermissionAssistantPanel m_panel;
    QPointer<PemoPassiveOverlayPanel> m_window;
    QPointer<PemoPermissionOverlayContentView> m_content;
};
