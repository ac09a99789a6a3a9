#pragma once

#include "platform/WindowList.h"

#include <initializer_list>
#include <memory>

// The window list read over a private xcb connection: the window manager's EWMH client list (front to back),
// or the root window's children when no running window manager publishes one. Every request is checked; errors end
// the query with "none" and never reach an error handler that could stop the process. Activating and minimising
// are EWMH and ICCCM client messages to the root window, also checked. The connection is opened on first use and
// used from the main thread only.
class XcbWindowList final : public WindowList
{
    Q_OBJECT

public:
    explicit XcbWindowList(QObject *parent = nullptr);
    ~XcbWindowList() override;

    std::optional<QList<WindowListEntry>> windows(const QStringList &classes = {}) override;
    std::optional<quint32> activeWindow() override;
    void setActivationTracking(bool enabled) override;
    bool activateWindow(quint32 window) override;
    bool minimizeWindow(quint32 window) override;

private:
    struct Connection;
    bool connect();
    // A window manager runs now (not merely left its properties behind).
    bool hasLiveWindowManager();
    // Sends a client message about `window` to the root window, where the window manager listens.
    bool sendToWindowManager(quint32 window, quint32 type, std::initializer_list<quint32> data);
    void drainEvents();

    std::unique_ptr<Connection> m_connection;
    bool m_tracking = false;
};
