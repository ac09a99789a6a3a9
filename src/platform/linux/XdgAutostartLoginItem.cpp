/*
 * Keeps a per-user XDG autostart entry that starts the executable with the started-at-login
 * argument. status() builds the expected Exec value with execLine(), reads the entry's [Desktop
 * Entry] keys through readEntry() and compares the two. registerItem() acts on that result and
 * writes a fresh entry only for notRegistered. Nothing is cached: each call reads the file again,
 * so a change made between calls by the user or the desktop is seen.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include "core/BundleInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

// An empty argument falls back to the standard entry path or to the running bundle's executable.
XdgAutostartLoginItem::XdgAutostartLoginItem(QString entryPath, QString executablePath)
    : m_entryPath(entryPath.isEmpty() ? standardEntryPath() : std::move(entryPath))
    , m_executablePath(executablePath.isEmpty() ? BundleInfo::main().executablePath() : std::move(executablePath))
{
}

QString XdgAutostartLoginItem::standardEntryPath()
{
    // GenericConfigLocation is normally ~/.config, so the entry lands in the autostart folder that
    // XDG sessions scan.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/com.tandrel.pemo.desktop");
}

std::optional<QString> XdgAutostartLoginItem::execLine(const QString &program)
{
    // An empty path has no Exec value, and status() then reports notFound.
    if (program.isEmpty()) {
        return std::nullopt;
    }
    // The whole path is quoted so that spaces stay inside one argument: /opt/my app/bin comes back
    // as "/opt/my app/bin", quotes included.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        // A line break or NUL cannot sit inside one desktop-entry value, so the path is refused
        // rather than altered.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0)) {
            return std::nullopt;
        }
        // The quoting escape is a backslash, and backslashes are escaped again as the value is a string: a quote
        // is written \\" and a backslash \\\\.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')) {
            quoted += QStringLiteral("\\\\");
            quoted += c;
        } else if (c == QLatin1Char('\\')) {
            quoted += QStringLiteral("\\\\\\\\");
        } else if (c == QLatin1Char('%')) {
            quoted += QStringLiteral("%%"); // field codes start with %
        } else {
            quoted += c;
        }
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QMap<QString, QString> XdgAutostartLoginItem::readEntry(bool *exists) const
{
    QMap<QString, QString> keys;
    QFile file(m_entryPath);
    *exists = file.open(QIODevice::ReadOnly);
    if (!*exists) {
        return keys;
    }
    bool inMainGroup = false;
    // At most 256 KiB is read. Keys are kept only under [Desktop Entry], and any other group
    // header stops collection until that header appears again.
    const QList<QByteArray> lines = file.read(256 * 1024).split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals > 0 skips lines with no '=' or with an empty key. A key written twice keeps its
        // last value, because insert replaces.
        if (inMainGroup && equals > 0) {
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
    }
    return keys;
}

LoginItem::Status XdgAutostartLoginItem::status() const
{
    const std::optional<QString> exec = execLine(m_executablePath);
    // With no usable Exec value or no executable file, no entry could start the program, so the
    // file is not read.
    if (!exec || !QFileInfo(m_executablePath).isExecutable()) {
        return Status::notFound;
    }
    // The stored Exec value must equal this text exactly after trimming, e.g. the quoted path, a
    // space, then startedAtLoginArgument.
    const QString command = *exec + u' ' + startedAtLoginArgument;
    bool exists = false;
    const QMap<QString, QString> entry = readEntry(&exists);
    if (!exists) {
        return Status::notRegistered;
    }
    // This is checked before Exec, so an entry the user switched off is reported as such even when
    // it points at another copy.
    if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true")
        || entry.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false")) {
        return Status::requiresApproval;
    }
    // An entry for another copy (the bundle moved) or one that is damaged is replaced.
    if (entry.value(QStringLiteral("Type")) != QLatin1String("Application")
        || entry.value(QStringLiteral("Exec")) != command) {
        return Status::notRegistered;
    }
    return Status::enabled;
}

std::optional<QString> XdgAutostartLoginItem::registerItem()
{
    // Only notRegistered goes on to write. enabled means success with nothing to do, and the other
    // two become messages.
    switch (status()) {
    case Status::enabled:
        return std::nullopt;
    case Status::notFound:
        return QStringLiteral("the application's executable could not be found");
    case Status::requiresApproval:
        return QStringLiteral("starting at login was switched off in the desktop's settings");
    case Status::notRegistered:
        break;
    }
    if (!QDir().mkpath(QFileInfo(m_entryPath).absolutePath())) {
        return QStringLiteral("could not create %1").arg(QFileInfo(m_entryPath).absolutePath());
    }
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    // execLine() cannot be empty here, because status() returns notRegistered only after it
    // succeeded. The Exec text matches what status() compares against, so the next call reports
    // enabled.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Pemo\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(*execLine(m_executablePath) + u' ' + startedAtLoginArgument);
    file.write(entry.toUtf8());
    // QSaveFile writes a temporary file and renames it on commit, so a failure leaves any earlier
    // entry in place.
    if (!file.commit()) {
        return file.errorString();
    }
    return std::nullopt;
}
