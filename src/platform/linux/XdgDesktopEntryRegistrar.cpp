#include "platform/linux/XdgDesktopEntryRegistrar.h"

#include "core/BundleInfo.h"
#include "core/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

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
    const QUrl redirect(bundle.objectForInfoDictionaryKey(QStringLiteral("SupabaseAuthRedirectURL")).toString().trimmed());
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

} // namespace

QString XdgDesktopEntryRegistrar::mimeAppsPath()
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome)) {
        configHome = QDir::homePath() + QStringLiteral("/.config");
    }
    return configHome + QStringLiteral("/mimeapps.list");
}

QByteArray XdgDesktopEntryRegistrar::mimeAppsWithHandler(const QByteArray &mimeApps, const QString &scheme)
{
    const QByteArray key = "x-scheme-handler/" + scheme.toUtf8();
    const QByteArray entry = kEntryName.toUtf8();
    QList<QByteArray> lines = mimeApps.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    // In the defaults a handler the user chose stays; among the associations ours is added to the front.
    const auto ensure = [&](const QByteArray &group, bool keepExisting) {
        qsizetype header = -1;
        qsizetype end = lines.size();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray trimmed = lines[i].trimmed();
            if (trimmed.startsWith('[')) {
                if (header >= 0) {
                    end = i;
                    break;
                }
                if (trimmed == '[' + group + ']') {
                    header = i;
                }
            }
        }
        if (header < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) {
                lines.append(QByteArray());
            }
            lines.append('[' + group + ']');
            lines.append(key + '=' + entry + ';');
            return;
        }
        for (qsizetype i = header + 1; i < end; ++i) {
            if (!isEntryOf(lines[i], key)) {
                continue;
            }
            const QByteArray value = lines[i].mid(lines[i].indexOf('=') + 1).trimmed();
            QList<QByteArray> handlers = value.split(';');
            handlers.removeAll(QByteArray());
            if (handlers.contains(entry) || (keepExisting && !handlers.isEmpty())) {
                return;
            }
            handlers.prepend(entry);
            lines[i] = key + '=' + handlers.join(';') + ';';
            return;
        }
        // After the group's last entry, before the blank lines that part it from the next group.
        qsizetype at = end;
        while (at > header + 1 && lines[at - 1].trimmed().isEmpty()) {
            --at;
        }
        lines.insert(at, key + '=' + entry + ';');
    };
    ensure("Default Applications", true);
    ensure("Added Associations", false);
    return lines.join('\n') + '\n';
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
    text += QStringLiteral("Exec=%1%2\n").arg(quotedExecArgument(bundle.executablePath()),
                                              scheme.isEmpty() ? QString() : QStringLiteral(" %u"));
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
    if (!writeAtomically(entryPath(), entryText(bundlePath))) {
        return false;
    }
    const QString scheme = callbackScheme(BundleInfo(bundlePath));
    return scheme.isEmpty() || registerSchemeHandler(scheme);
}

bool XdgDesktopEntryRegistrar::registerSchemeHandler(const QString &scheme)
{
    // The desktop and the browsers find a scheme's handler through mimeapps.list (as `xdg-mime default` writes
    // it) or a cache that only a system tool rebuilds; an entry's MimeType line alone is not consulted.
    const QString path = mimeAppsPath();
    QByteArray current;
    QFile existing(path);
    if (existing.exists() && !existing.open(QIODevice::ReadOnly)) {
        Log::warning(QStringLiteral("🗂️ XdgDesktopEntryRegistrar: cannot read %1").arg(path));
        return false;
    }
    if (existing.isOpen()) {
        current = existing.readAll();
        existing.close();
    }
    const QByteArray updated = mimeAppsWithHandler(current, scheme);
    if (updated == current) {
        return true;
    }
    return writeAtomically(path, updated);
}
