#pragma once

#include "platform/DesktopApplication.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Starts other programs and opens locations in the desktop's own applications. Programs always get a fixed
// argument vector: nothing passes through a shell.
class ApplicationLauncher
{
public:
    virtual ~ApplicationLauncher() = default;

    // Starts `program` detached from this process. False when it could not be started.
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
    // The full path of an executable found on PATH, or empty.
    virtual QString findExecutable(const QString &name) const = 0;
    // Opens a local folder in the file manager. False when nothing could open it.
    virtual bool openFolder(const QString &path) = 0;

    // The desktop-entry database, restricted to the entries that are shown to the user (no hidden or NoDisplay
    // entry, none meant for another desktop), in the database's order.
    virtual QList<DesktopApplication> desktopApplications() = 0;
    // The shown entry with this desktop-file id; none when there is none or the id is not a valid one
    // (DesktopApplication::normalizedId).
    virtual std::optional<DesktopApplication> desktopApplication(const QString &desktopFileId) = 0;
    // Starts the shown entry with this id the way the entry says, with no files and no arguments of ours. The
    // reason when it could not be started. `processId`, when given, receives the started process's id when the
    // platform reports one.
    virtual std::optional<QString> launchDesktopApplication(
        const QString &desktopFileId, std::optional<qint64> *processId = nullptr)
        = 0;
};
