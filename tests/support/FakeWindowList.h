/*
 * A window list the test writes. windows() returns the entries filtered by class, and
 * activeWindow() returns active. Activate and minimise requests log the id, then, if
 * requestsSucceed, change isOnScreen and, for activation, the active window.
 */
#pragma once

#include "platform/WindowList.h"

#include <algorithm>

// A window list the test writes: entries front to back, the active window, and whether reading fails. Activating
// and minimising act on the entries as a window manager would, unless told to fail, and are recorded.
class FakeWindowList final : public WindowList
{
    Q_OBJECT

public:
    using WindowList::WindowList;

    // An empty class list returns every entry; otherwise an entry is kept when it has any of the
    // classes, in the order of entries. readCount rises even when the list is unreadable.
    std::optional<QList<WindowListEntry>> windows(const QStringList &classes = {}) override
    {
        ++readCount;
        if (!readable) {
            return std::nullopt;
        }
        QList<WindowListEntry> result;
        for (const WindowListEntry &entry : entries) {
            if (classes.isEmpty()
                || std::any_of(classes.begin(), classes.end(), [&](const QString &c) { return entry.hasClass(c); })) {
                result.append(entry);
            }
        }
        return result;
    }
    std::optional<quint32> activeWindow() override { return active; }
    void setActivationTracking(bool enabled) override { tracking = enabled; }

    bool activateWindow(quint32 window) override
    {
        // The id is logged before the failure check, so failed requests are recorded too. An
        // unknown id still succeeds and becomes active.
        activated.append(window);
        if (!requestsSucceed) {
            return false;
        }
        for (WindowListEntry &entry : entries) {
            if (entry.windowId == window) {
                entry.isOnScreen = true;
            }
        }
        activate(window);
        return true;
    }
    bool minimizeWindow(quint32 window) override
    {
        minimized.append(window);
        if (!requestsSucceed) {
            return false;
        }
        for (WindowListEntry &entry : entries) {
            if (entry.windowId == window) {
                entry.isOnScreen = false;
            }
        }
        return true;
    }

    void activate(std::optional<quint32> window)
    {
        active = window;
        // activeWindowChanged is emitted only while tracking is on, even when the value is
        // unchanged.
        if (tracking) {
            Q_EMIT activeWindowChanged();
        }
    }

    QList<WindowListEntry> entries;
    std::optional<quint32> active;
    bool readable = true;
    bool tracking = false;
    int readCount = 0;
    bool requestsSucceed = true;
    QList<quint32> activated;
    QList<quint32> minimized;
};
