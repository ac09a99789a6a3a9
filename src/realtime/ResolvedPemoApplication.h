#pragma once

#include "platform/DesktopApplication.h"

#include <QList>
#include <QString>

#include <optional>

// The application a desktop action refers to: always an entry of the desktop-entry database, and its windows when
// it runs.
struct ResolvedPemoApplication {
    // The name used in results.
    QString displayName;
    std::optional<QString> bundleIdentifier;
    DesktopApplication application;
    // Its ordinary windows, front to back; empty when it is not running.
    QList<quint32> runningWindows;
    // Those of runningWindows that are on screen (not minimised).
    QList<quint32> visibleWindows;

    bool isRunning() const { return !runningWindows.isEmpty(); }
};
