#pragma once

#include "platform/ApplicationLauncher.h"

// Programs through QProcess (no shell), folders through the desktop's default handler (GIO).
class LinuxApplicationLauncher final : public ApplicationLauncher
{
public:
    bool startDetached(const QString &program, const QStringList &arguments) override;
    QString findExecutable(const QString &name) const override;
    bool openFolder(const QString &path) override;
};
