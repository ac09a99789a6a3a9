#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

// One top-level window as the window system reports it. Bounds are in root-window pixels (origin top-left of
// the virtual screen, y downwards) and include the window manager's frame.
struct WindowListEntry {
    quint32 windowId = 0;
    std::optional<qint64> processId;
    QString instanceName; // first part of WM_CLASS
    QString className; // second part of WM_CLASS
    // The application id the window's toolkit set (_GTK_APPLICATION_ID); it names the desktop entry, without
    // ".desktop". Like every property, whatever its client wrote.
    std::optional<QString> applicationId;
    bool isOrdinary = true; // a normal application window, not a dock, menu, tooltip or notification
    bool isDesktopElement = false; // the desktop or a panel
    bool isOnScreen = true; // mapped and not minimised
    bool isFullScreen = false; // the window manager shows it full screen
    std::optional<QRect> bounds;

    bool hasClass(const QString &name) const
    {
        return instanceName.compare(name, Qt::CaseInsensitive) == 0
            || className.compare(name, Qt::CaseInsensitive) == 0;
    }
};

// The desktop's list of top-level windows, front to back. Reading it never changes anything; only the two requests
// to the window manager below do.
class WindowList : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // None when the window system cannot be reached or the list cannot be read. With `classes` given, only
    // windows whose instance or class name is one of them (case-insensitive) are described.
    virtual std::optional<QList<WindowListEntry>> windows(const QStringList &classes = {}) = 0;
    // The window that has the input focus according to the window manager, when one is known.
    virtual std::optional<quint32> activeWindow() = 0;
    // While enabled, activeWindowChanged is emitted when another window becomes active.
    virtual void setActivationTracking(bool enabled) = 0;

    // Asks the window manager to make `window` the active window, restoring it first when it is minimised, as a
    // taskbar would. False when the request could not be made.
    virtual bool activateWindow(quint32 window) = 0;
    // Asks the window manager to minimise `window` (the iconic state). False when the request could not be made.
    virtual bool minimizeWindow(quint32 window) = 0;

Q_SIGNALS:
    void activeWindowChanged();
};
