#include "platform/linux/LinuxApplicationLauncher.h"

#include "core/Log.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gio/gio.h>

bool LinuxApplicationLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty()) {
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

QString LinuxApplicationLauncher::findExecutable(const QString &name) const
{
    return QStandardPaths::findExecutable(name);
}

bool LinuxApplicationLauncher::openFolder(const QString &path)
{
    if (!QFileInfo(path).isDir()) {
        return false;
    }
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    GError *error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(uri.constData(), nullptr, &error) != FALSE;
    if (error) {
        Log::warning(QStringLiteral("📂 LinuxApplicationLauncher: could not open a folder: %1")
                         .arg(QString::fromUtf8(error->message)));
        g_error_free(error);
    }
    return opened;
}
