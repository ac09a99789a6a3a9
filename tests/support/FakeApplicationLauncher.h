#pragma once

#include "platform/ApplicationLauncher.h"

#include <QList>
#include <QSet>

#include <functional>
#include <optional>

// Records what would have been started or opened; starting succeeds unless told otherwise. Its desktop-entry
// database is the list the test writes (all of it shown), looked up as the real one is: by valid id only.
class FakeApplicationLauncher final : public ApplicationLauncher
{
public:
    struct Start {
        QString program;
        QStringList arguments;
    };

    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        starts.append({ program, arguments });
        if (onStart) {
            onStart();
        }
        return startSucceeds;
    }
    QString findExecutable(const QString &name) const override
    {
        return installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
    }
    bool openFolder(const QString &path) override
    {
        openedFolders.append(path);
        return true;
    }

    QList<DesktopApplication> desktopApplications() override
    {
        ++databaseReads;
        return applications;
    }
    std::optional<DesktopApplication> desktopApplication(const QString &desktopFileId) override
    {
        ++databaseReads;
        lookups.append(desktopFileId);
        const std::optional<QString> id = DesktopApplication::normalizedId(desktopFileId);
        for (const DesktopApplication &application : std::as_const(applications)) {
            if (id && application.id == *id) {
                return application;
            }
        }
        return std::nullopt;
    }
    std::optional<QString> launchDesktopApplication(
        const QString &desktopFileId, std::optional<qint64> *processId = nullptr) override
    {
        launches.append(desktopFileId);
        if (onLaunch) {
            onLaunch(desktopFileId);
        }
        if (processId && !launchError) {
            *processId = nextProcessId;
        }
        ++nextProcessId;
        return launchError;
    }

    bool startSucceeds = true;
    // Runs as each program starts, to look at the world at that moment.
    std::function<void()> onStart;
    QSet<QString> installed;
    QList<Start> starts;
    QStringList openedFolders;

    QList<DesktopApplication> applications;
    int databaseReads = 0;
    // Every id looked up by id.
    QStringList lookups;
    QStringList launches;
    std::optional<QString> launchError;
    // The process id the next launch reports; each launch takes the next one.
    qint64 nextProcessId = 4000;
    // Runs as each entry starts (a test may put its window on the fake window list here).
    std::function<void(const QString &desktopFileId)> onLaunch;
};
