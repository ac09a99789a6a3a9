#include "platform/linux/XdgDesktopEntryRegistrar.h"

#include "core/BundleInfo.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <gio/gdesktopappinfo.h>

namespace {

const QString kEntryName = QStringLiteral("com.tandrel.pemo.desktop");

// Value strings may not hold line breaks; everything else is written as given.
QString singleLine(QString value)
{
    value.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return value;
}

// The custom scheme of "SupabaseAuthRedirectURL" (web schemes belong to the browser); empty when there is none.
QString callbackScheme(const BundleInfo &bundle)
{
    const QUrl redirect(
        bundle.objectForInfoDictionaryKey(QStringLiteral("SupabaseAuthRedirectURL")).toString().trimmed());
    const QString scheme = redirect.scheme().toLower();
    static const QRegularExpression valid(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    if (!redirect.isValid() || scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || !valid.match(scheme).hasMatch()) {
        return {};
    }
    return scheme;
}

// Whether `line` is "key=..." (spaces around the key allowed).
bool isEntryOf(const QByteArray &line, const QByteArray &key)
{
    const qsizetype equals = line.indexOf('=');
    return equals > 0 && line.left(equals).trimmed() == key;
}

// Replaces the file at `path` with `data` in one step, making its folder when needed.
bool writeAtomically(const QString &path, const QByteArray &data)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        Log::warning(QStringLiteral("🗂️ XdgDesktopEntryRegistrar: cannot create the folder of %1").arg(path));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Log::warning(QStringLiteral("🗂️ XdgDesktopEntryRegistrar: cannot write %1").arg(path));
        return false;
    }
    file.write(data);
    return file.commit();
}

// The lines of a mimeapps.list, without the empty piece after its last line break.
QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// Where the lines of `group` lie: its header's index (-1 when there is none) and the index after its last line.
std::pair<qsizetype, qsizetype> groupRange(const QList<QByteArray> &lines, const QByteArray &group)
{
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        if (trimmed.startsWith('[')) {
            if (header >= 0) {
                return { header, i };
            }
            if (trimmed == '[' + group + ']') {
                header = i;
            }
        }
    }
    return { header, lines.size() };
}

// The entry file named `id` where the desktop looks for it: the user's data folder, then the system's.
QString desktopEntryFile(const QString &id)
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    QStringList folders { dataHome };
    const QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    folders += dataDirs.isEmpty() ? QStringList { QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share") }
                                  : dataDirs.split(u':', Qt::SkipEmptyParts);
    for (const QString &folder : std::as_const(folders)) {
        const QString path = folder + QStringLiteral("/applications/") + id;
        if (QDir::isAbsolutePath(folder) && QFileInfo::exists(path)) {
            return path;
        }
    }
    return {};
}

// Whether the entry at `path` starts a program that exists, as a launcher would judge it (TryExec included).
bool entryWorks(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(encoded.constData());
    if (!info) {
        return false;
    }
    // The program is the command line's first argument, unquoted (GIO's own executable keeps the quotes).
    gint argc = 0;
    gchar **argv = nullptr;
    const char *commandLine = g_app_info_get_commandline(G_APP_INFO(info));
    gchar *found = commandLine && g_shell_parse_argv(commandLine, &argc, &argv, nullptr) && argc > 0
        ? g_find_program_in_path(argv[0])
        : nullptr;
    const bool works = found != nullptr;
    g_free(found);
    g_strfreev(argv);
    g_object_unref(info);
    return works;
}

QByteArray readFile(const QString &path, bool *readable)
{
    QFile file(path);
    *readable = !file.exists() || file.open(QIODevice::ReadOnly);
    return file.isOpen() ? file.readAll() : QByteArray();
}

} // namespace

QString XdgDesktopEntryRegistrar::mimeAppsPath()
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome)) {
        configHome = QDir::homePath() + QStringLiteral("/.config");
    }
    return configHome + QStringLiteral("/mimeapps.list");
}

QStringList XdgDesktopEntryRegistrar::handlersIn(
    const QByteArray &mimeApps, const QByteArray &group, const QString &key)
{
    const QList<QByteArray> lines = linesOf(mimeApps);
    const auto [header, end] = groupRange(lines, group);
    QStringList handlers;
    for (qsizetype i = header + 1; header >= 0 && i < end; ++i) {
        if (isEntryOf(lines[i], key.toUtf8())) {
            for (const QByteArray &handler : lines[i].mid(lines[i].indexOf('=') + 1).trimmed().split(';')) {
                if (!handler.trimmed().isEmpty()) {
                    handlers.append(QString::fromUtf8(handler.trimmed()));
                }
            }
        }
    }
    return handlers;
}

QByteArray XdgDesktopEntryRegistrar::mimeAppsWithHandler(
    const QByteArray &mimeApps, const QString &scheme, bool replaceDefault)
{
    const QString keyText = QStringLiteral("x-scheme-handler/") + scheme;
    // The user took this association away: it is theirs to give back.
    if (handlersIn(mimeApps, "Removed Associations", keyText).contains(kEntryName)) {
        return mimeApps;
    }
    const QByteArray key = keyText.toUtf8();
    const QByteArray entry = kEntryName.toUtf8();
    QList<QByteArray> lines = linesOf(mimeApps);
    bool changed = false;
    // In the defaults a handler the user chose stays (unless it is gone); among the associations ours is added to
    // the front.
    const auto ensure = [&](const QByteArray &group, bool keepExisting, bool replaceExisting) {
        const auto [header, end] = groupRange(lines, group);
        if (header < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) {
                lines.append(QByteArray());
            }
            lines.append('[' + group + ']');
            lines.append(key + '=' + entry + ';');
            changed = true;
            return;
        }
        for (qsizetype i = header + 1; i < end; ++i) {
            if (!isEntryOf(lines[i], key)) {
                continue;
            }
            const QByteArray value = lines[i].mid(lines[i].indexOf('=') + 1).trimmed();
            QList<QByteArray> handlers = value.split(';');
            handlers.removeAll(QByteArray());
            if (replaceExisting ? handlers == QList<QByteArray> { entry }
                                : handlers.contains(entry) || (keepExisting && !handlers.isEmpty())) {
                return;
            }
            if (replaceExisting) {
                handlers = { entry };
            } else {
                handlers.prepend(entry);
            }
            lines[i] = key + '=' + handlers.join(';') + ';';
            changed = true;
            return;
        }
        // After the group's last entry, before the blank lines that part it from the next group.
        qsizetype at = end;
        while (at > header + 1 && lines[at - 1].trimmed().isEmpty()) {
            --at;
        }
        lines.insert(at, key + '=' + entry + ';');
        changed = true;
    };
    ensure("Default Applications", true, replaceDefault);
    ensure("Added Associations", false, false);
    // Nothing to add: the text stays exactly as it was, line breaks included.
    return changed ? lines.join('\n') + '\n' : mimeApps;
}

QString XdgDesktopEntryRegistrar::entryPath()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return dataHome + QStringLiteral("/applications/") + kEntryName;
}

QString XdgDesktopEntryRegistrar::quotedExecArgument(const QString &argument)
{
    // Inside double quotes, ", `, $ and \ take a backslash; a literal % is doubled. The whole line is then a
    // "string" value, whose own escape rule doubles every backslash once more.
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c == QLatin1Char('%') ? QStringLiteral("%%") : QString(c);
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return singleLine(quoted);
}

QByteArray XdgDesktopEntryRegistrar::entryText(const QString &bundlePath)
{
    const BundleInfo bundle(bundlePath);
    QString name = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleDisplayName")).toString();
    if (name.isEmpty()) {
        name = QStringLiteral("Pemo");
    }
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.5\n");
    text += QStringLiteral("Name=%1\n").arg(singleLine(name));
    text += QStringLiteral("Comment=Desktop AI companion\n");
    // Sign-in callbacks come back as URLs of the redirect address's own scheme; the desktop hands them to the
    // running instance through a new launch with the URL as its argument.
    const QString scheme = callbackScheme(bundle);
    text += QStringLiteral("Exec=%1%2\n")
                .arg(quotedExecArgument(bundle.executablePath()), scheme.isEmpty() ? QString() : QStringLiteral(" %u"));
    if (!scheme.isEmpty()) {
        text += QStringLiteral("MimeType=x-scheme-handler/%1;\n").arg(scheme);
    }
    text += QStringLiteral("TryExec=%1\n")
                .arg(singleLine(bundle.executablePath()).replace(QLatin1Char('\\'), QStringLiteral("\\\\")));
    text += QStringLiteral("Icon=com.tandrel.pemo\n"
                           "Terminal=false\n"
                           "Categories=Utility;\n"
                           "StartupNotify=false\n");
    return text.toUtf8();
}

bool XdgDesktopEntryRegistrar::registerApplication(const QString &bundlePath)
{
    const QByteArray entry = entryText(bundlePath);
    bool readable = false;
    if (readFile(entryPath(), &readable) != entry && !writeAtomically(entryPath(), entry)) {
        return false;
    }
    const QString scheme = callbackScheme(BundleInfo(bundlePath));
    return scheme.isEmpty() || registerSchemeHandler(scheme);
}

bool XdgDesktopEntryRegistrar::ensureCallbackSchemeHandler(const QString &bundlePath)
{
    const QString scheme = callbackScheme(BundleInfo(bundlePath));
    if (scheme.isEmpty()) {
        return true; // nothing comes back through a scheme of ours
    }
    bool readable = false;
    const QByteArray mimeApps = readFile(mimeAppsPath(), &readable);
    if (!readable) {
        Log::warning(QStringLiteral("🗂️ XdgDesktopEntryRegistrar: cannot read %1").arg(mimeAppsPath()));
        return false;
    }
    const QString key = QStringLiteral("x-scheme-handler/") + scheme;
    if (handlersIn(mimeApps, "Removed Associations", key).contains(kEntryName)) {
        Log::warning(
            QStringLiteral("🗂️ XdgDesktopEntryRegistrar: %1 links are not handed to Pemo: its association "
                           "with them was removed in %2")
                .arg(scheme, mimeAppsPath()));
        return false;
    }
    // The desktop takes the first default that is installed and starts a program that exists.
    for (const QString &handler : handlersIn(mimeApps, "Default Applications", key)) {
        const QString path = handler == kEntryName ? entryPath() : desktopEntryFile(handler);
        if (path.isEmpty() || !entryWorks(path)) {
            continue;
        }
        if (handler == kEntryName) {
            return true; // this copy, or another one that hands the link on to the running Pemo
        }
        Log::warning(QStringLiteral("🗂️ XdgDesktopEntryRegistrar: %1 links go to %2, chosen in %3")
                         .arg(scheme, handler, mimeAppsPath()));
        return false;
    }
    // No handler, or only ones that are gone: this copy takes the links.
    const QByteArray entry = entryText(bundlePath);
    if (!entryWorks(entryPath()) || readFile(entryPath(), &readable) != entry) {
        if (!writeAtomically(entryPath(), entry)) {
            return false;
        }
    }
    return registerSchemeHandler(scheme, true);
}

bool XdgDesktopEntryRegistrar::registerSchemeHandler(const QString &scheme, bool replaceDefault)
{
    // The desktop and the browsers find a scheme's handler through mimeapps.list (as `xdg-mime default` writes
    // it) or a cache that only a system tool rebuilds; an entry's MimeType line alone is not consulted.
    const QString path = mimeAppsPath();
    bool readable = false;
    const QByteArray current = readFile(path, &readable);
    if (!readable) {
        Log::warning(QStringLiteral("🗂️ XdgDesktopEntryRegistrar: cannot read %1").arg(path));
        return false;
    }
    const QByteArray updated = mimeAppsWithHandler(current, scheme, replaceDefault);
    if (updated == current) {
        return true;
    }
    return writeAtomically(path, updated);
}
