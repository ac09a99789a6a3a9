#pragma once

#include "permissions/PemoSystemSettingsWindowSnapshot.h"
#include "platform/WindowList.h"

#include <QStringList>

#include <functional>
#include <optional>

// Finds the desktop settings application's main window among the on-screen windows and reports it in Qt's
// global coordinates. A stateless query, asked on every tracking tick of the permission assistant.
class PemoSystemSettingsWindowLocator
{
public:
    // One screen as the conversion needs it: its bounds in window-list (native) pixels, when known, and its
    // frame and usable area in Qt's logical coordinates.
    struct Screen {
        std::optional<QRect> displayBounds;
        QRectF frame;
        QRectF visibleFrame;
        bool isPrimary = false;
    };
    using ScreenSource = std::function<QList<Screen>()>;

    // The running settings application: the window class it was recognised by and its process, when known.
    struct SettingsApplication {
        QString windowClass;
        std::optional<qint64> processId;
    };

    // `settingsWindowClasses` are the WM_CLASS names of the desktop's settings applications, the preferred first;
    // `screens` empty means Qt's screens.
    PemoSystemSettingsWindowLocator(WindowList &windows, QStringList settingsWindowClasses, ScreenSource screens = {});

    std::optional<PemoSystemSettingsWindowSnapshot> currentSystemSettingsWindowSnapshot() const;

    std::optional<SettingsApplication> systemSettingsApplication(
        const QList<WindowListEntry> &entries, std::optional<quint32> activeWindow) const;
    std::optional<PemoSystemSettingsWindowSnapshot> snapshot(
        const WindowListEntry &entry, const SettingsApplication &application) const;
    PemoSystemSettingsWindowSnapshot snapshot(const QRect &windowListBounds) const;

    static QList<Screen> qtScreens();

private:
    WindowList &m_windows;
    QStringList m_classes;
    ScreenSource m_screens;
};
