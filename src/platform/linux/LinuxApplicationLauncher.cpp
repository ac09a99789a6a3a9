/*
 * Lists and describes the desktop's applications through GIO desktop entries, starts them, starts
 * plain programs detached, and opens folders in the default handler. shownEntry() is the one gate
 * for finding an entry by id: it normalises the id and refuses entries that should not be shown,
 * so desktopApplication() and launchDesktopApplication() agree on what exists. describe() derives
 * the window classes an application's windows are expected to carry, for matching windows to
 * entries. GObject references are released through ObjectUnref.
 */
#include "platform/linux/LinuxApplicationLauncher.h"

#include "core/Log.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <memory>

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using DesktopAppInfo = std::unique_ptr<GDesktopAppInfo, ObjectUnref>;

// A null C string gives a null QString.
QString text(const char *utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// The shown entry with a valid id, or nothing: hidden and NoDisplay entries, and entries meant for other desktops,
// are not offered.
DesktopAppInfo shownEntry(const QString &desktopFileId)
{
    const std::optional<QString> id = DesktopApplication::normalizedId(desktopFileId);
    if (!id) {
        return {};
    }
    // GIO returns null for an id it does not know.
    DesktopAppInfo info(g_desktop_app_info_new(id->toUtf8().constData()));
    if (!info || !g_app_info_should_show(G_APP_INFO(info.get()))) {
        return {};
    }
    return info;
}

DesktopApplication describe(GDesktopAppInfo *info)
{
    GAppInfo *app = G_APP_INFO(info);
    DesktopApplication application;
    application.id = text(g_app_info_get_id(app));
    application.name = text(g_app_info_get_name(app));
    // A StartupWMClass, when set, is the only class. Otherwise the id without ".desktop" and the
    // program's file name are used.
    const QString startupClass = text(g_desktop_app_info_get_startup_wm_class(info));
    if (!startupClass.isEmpty()) {
        application.windowClasses.append(startupClass);
        return application;
    }
    if (application.id.endsWith(QLatin1String(".desktop"))) {
        // chopped(8) drops ".desktop", so "org.example.Viewer.desktop" gives "org.example.Viewer".
        application.windowClasses.append(application.id.chopped(8));
    }
    // "/usr/bin/viewer" gives "viewer". Launcher programs are left out, and so is a name already
    // present in another case.
    const QString program = QFileInfo(text(g_app_info_get_executable(app))).fileName();
    if (!program.isEmpty() && !DesktopApplication::isLauncherProgram(program)
        && !application.windowClasses.contains(program, Qt::CaseInsensitive)) {
        application.windowClasses.append(program);
    }
    return application;
}

} // namespace

bool LinuxApplicationLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty()) {
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Standard input comes from the null device, so the detached program never reads from ours.
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

QString LinuxApplicationLauncher::findExecutable(const QString &name) const
{
    return QStandardPaths::findExecutable(name);
}

bool LinuxApplicationLauncher::openFolder(const QString &path)
{
    // Only an existing directory is opened.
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

QList<DesktopApplication> LinuxApplicationLauncher::desktopApplications()
{
    QList<DesktopApplication> applications;
    // The list holds a reference to every entry. Those references are dropped after describe() has
    // copied the strings it needs.
    GList *all = g_app_info_get_all();
    for (GList *item = all; item; item = item->next) {
        auto *app = static_cast<GAppInfo *>(item->data);
        // An entry without a valid id could not be found again to be started.
        if (G_IS_DESKTOP_APP_INFO(app) && g_app_info_should_show(app)
            && DesktopApplication::normalizedId(text(g_app_info_get_id(app)))) {
            applications.append(describe(G_DESKTOP_APP_INFO(app)));
        }
    }
    g_list_free_full(all, g_object_unref);
    return applications;
}

std::optional<DesktopApplication> LinuxApplicationLauncher::desktopApplication(const QString &desktopFileId)
{
    const DesktopAppInfo info = shownEntry(desktopFileId);
    if (!info) {
        return std::nullopt;
    }
    return describe(info.get());
}

std::optional<QString> LinuxApplicationLauncher::launchDesktopApplication(
    const QString &desktopFileId, std::optional<qint64> *processId)
{
    const DesktopAppInfo info = shownEntry(desktopFileId);
    if (!info) {
        return QStringLiteral("The application's desktop entry was not found.");
    }
    // The entry's own command line with its file and URL codes left empty; GIO splits it itself (no shell).
    std::unique_ptr<GAppLaunchContext, ObjectUnref> context(g_app_launch_context_new());
    GError *error = nullptr;
    // The started process's id, so that its windows can be told apart from other programs' by _NET_WM_PID.
    std::optional<qint64> started;
    // Capture-free, so it converts to the plain function pointer GIO expects. The optional arrives
    // through the data pointer, and a non-positive pid leaves it empty.
    const auto reportPid = [](GDesktopAppInfo *, GPid pid, gpointer data) {
        if (pid > 0) {
            *static_cast<std::optional<qint64> *>(data) = qint64(pid);
        }
    };
    // No files or URLs are passed, and G_SPAWN_SEARCH_PATH lets the command be found on PATH. On
    // failure, GIO's message becomes the returned reason.
    if (!g_desktop_app_info_launch_uris_as_manager(
            info.get(), nullptr, context.get(), G_SPAWN_SEARCH_PATH, nullptr, nullptr, reportPid, &started, &error)) {
        const QString reason = error ? text(error->message) : QStringLiteral("The application could not be started.");
        if (error) {
            g_error_free(error);
        }
        Log::warning(QStringLiteral("🚀 LinuxApplicationLauncher: could not start %1: %2").arg(desktopFileId, reason));
        return reason;
    }
    // The out-parameter is optional. It may receive none when no pid was reported.
    if (processId) {
        *processId = started;
    }
    return std::nullopt;
}
