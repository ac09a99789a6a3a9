#pragma once

#include "platform/ApplicationLauncher.h"

// Programs through QProcess (no shell), folders through the desktop's default handler, desktop entries through
// GIO's desktop-entry database (GDesktopAppInfo).
class LinuxApplicationLauncher final : public ApplicationLauncher
{
public:
    bool startDetached(const QString &program, const QStringList &arguments) override;
    QString findExecutable(const QString &name) const override;
    bool openFolder(const QString &path) override;
    QList<DesktopApplication> desktopApplications() override;
    std::optional<DesktopApplication> desktopApplication(const QString &desktopFileId) override;
    std::optional<QString> launchDesktopApplication(
        const QString &desktopFileId, std::optional<qint64> *processId = nullptr) override;
};
