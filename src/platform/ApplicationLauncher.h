#pragma once

#include <QString>
#include <QStringList>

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
};
