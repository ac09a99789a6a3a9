#pragma once

#include "platform/ApplicationLauncher.h"

#include <QList>
#include <QSet>

#include <functional>

// Records what would have been started or opened; starting succeeds unless told otherwise.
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

    bool startSucceeds = true;
    // Runs as each program starts, to look at the world at that moment.
    std::function<void()> onStart;
    QSet<QString> installed;
    QList<Start> starts;
    QStringList openedFolders;
};
