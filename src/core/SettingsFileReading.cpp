#include "core/SettingsFileReading.h"

#include "core/UserDefaults.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>

namespace {

// What QSettings made of a file: the values it could read, and whether the whole file read as settings.
struct Decoded {
    QVariantMap values;
    bool parsed = false;
};

Decoded decoded(const QSettings &settings)
{
    // Reading the values first: QSettings parses some lines only when a key is asked for.
    QVariantMap values;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        values.insert(key, settings.value(key));
    }
    return { std::move(values), settings.status() == QSettings::NoError };
}

// QSettings keeps what it read of a file name for the life of the process and trusts it while the file's size and
// time stamp look unchanged, so every decoding goes through a file of a new name in a folder of the user's alone:
// the settings' own, else (that disk full) the runtime folder, which lives in memory. None when neither has room.
std::optional<Decoded> decodedIni(const QByteArray &bytes, const QString &directory)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    for (const QString &folder : { directory, runtime }) {
        if (folder.isEmpty()) {
            continue;
        }
        QTemporaryFile file(folder + QStringLiteral("/.Pemo.conf.read-XXXXXX"));
        if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
            continue;
        }
        file.close();
        return decoded(QSettings(file.fileName(), QSettings::IniFormat));
    }
    return std::nullopt;
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || isLineEnd(c);
}

// The file as QSettings can read it, and whether it held comments: a byte-order mark at the start left out (QSettings
// would take it for part of the first line), and comments left out: lines beginning with ";" or "#" (QSettings knows
// only ";" and would read a "#" line as a key of its own, or as an error), and what follows a ";" after a value.
// Lines are followed as QSettings follows them: a quoted value, and a line end after a backslash, carry on.
struct PlainForm {
    QByteArray bytes;
    bool hasComments = false;
};

PlainForm plainForm(const QByteArray &bytes)
{
    PlainForm form;
    form.bytes.reserve(bytes.size());
    const qsizetype end = bytes.size();
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const auto skipToLineEnd = [&] {
        while (i < end && !isLineEnd(bytes.at(i))) {
            ++i;
        }
    };
    while (i < end) {
        while (i < end && isSpace(bytes.at(i))) {
            form.bytes += bytes.at(i++);
        }
        if (i < end && (bytes.at(i) == '#' || bytes.at(i) == ';')) {
            form.hasComments = true;
            skipToLineEnd();
            continue;
        }
        bool inQuotes = false;
        while (i < end) {
            const char c = bytes.at(i);
            if (c == '\\') {
                form.bytes += bytes.mid(i, 2);
                i += 2;
                continue;
            }
            if (isLineEnd(c) && !inQuotes) {
                break;
            }
            if (c == ';' && !inQuotes) {
                form.hasComments = true;
                skipToLineEnd();
                break;
            }
            inQuotes = c == '"' ? !inQuotes : inQuotes;
            form.bytes += c;
            ++i;
        }
    }
    return form;
}

// The file's lines, each trimmed, a byte-order mark at the start left out.
QList<QByteArray> trimmedLines(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.first().startsWith("\xEF\xBB\xBF")) {
        lines.first().remove(0, 3);
    }
    for (QByteArray &line : lines) {
        line = line.trimmed();
    }
    return lines;
}

// QSettings reads the general section's header in any case.
bool isGeneralHeader(const QByteArray &line)
{
    return line.toLower() == "[general]";
}

// Every section header of the file names the general section. (Pemo writes only that one, and escapes "[" in keys,
// so none of its own lines begins with a bracket otherwise.)
bool hasOnlyTheGeneralSection(const QByteArray &bytes)
{
    const QList<QByteArray> lines = trimmedLines(bytes);
    return std::none_of(lines.cbegin(), lines.cend(),
        [](const QByteArray &line) { return line.startsWith('[') && !isGeneralHeader(line); });
}

// A section header that never closes files every later line under a group of its own name; without it, the
// lines after it read as what they were.
QByteArray withoutUnclosedHeaders(const QByteArray &bytes)
{
    QByteArray kept;
    kept.reserve(bytes.size());
    for (const QByteArray &line : bytes.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[') && !trimmed.contains(']')) {
            continue;
        }
        kept += line;
        kept += '\n';
    }
    return kept;
}

// Of what a damaged file read as, Pemo's keys wherever they stand: a key under a stray section is the same key at the
// top, unless the top has it too. Other keys stay in the copy kept aside only: written back, a file of them alone
// would not read as Pemo's at the next start.
QVariantMap salvagedValues(const QVariantMap &read)
{
    QVariantMap values;
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        if (!it.key().contains(u'/') && UserDefaults::isPemoKey(UserDefaults::unescapedKey(it.key()))) {
            values.insert(it.key(), it.value());
        }
    }
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        // Pemo's stored keys never hold a "/": the last part is the key itself.
        const QString stored = it.key().section(u'/', -1);
        if (it.key().contains(u'/') && !values.contains(stored)
            && UserDefaults::isPemoKey(UserDefaults::unescapedKey(stored))) {
            values.insert(stored, it.value());
        }
    }
    return values;
}

} // namespace

std::optional<SettingsFileReading> SettingsFileReading::of(
    const QByteArray &bytes, const QString &scratchFolder, const QString &itself)
{
    if (holdsNothing(bytes)) {
        return SettingsFileReading { {}, true };
    }
    const QByteArray plain = plainForm(bytes).bytes;
    std::optional<Decoded> read = decodedIni(plain, scratchFolder);
    if (!read && !itself.isEmpty()) {
        read = decoded(QSettings(itself, QSettings::IniFormat));
    }
    if (!read) {
        return std::nullopt;
    }
    const bool topLevelOnly = std::none_of(read->values.keyBegin(), read->values.keyEnd(), [](const QString &key) {
        return key.contains(u'/');
    }) && hasOnlyTheGeneralSection(plain);
    const bool somePemoKey = std::any_of(read->values.keyBegin(), read->values.keyEnd(),
        [](const QString &key) { return UserDefaults::isPemoKey(UserDefaults::unescapedKey(key)); });
    if (read->parsed && topLevelOnly && somePemoKey) {
        return SettingsFileReading { std::move(read->values), true };
    }
    if (!read->parsed) {
        if (std::optional<Decoded> repaired = decodedIni(withoutUnclosedHeaders(plain), scratchFolder)) {
            read = std::move(repaired);
        }
    }
    return SettingsFileReading { salvagedValues(read->values), false };
}

bool SettingsFileReading::holdsNothing(const QByteArray &bytes)
{
    const QList<QByteArray> lines = trimmedLines(bytes);
    return std::all_of(
        lines.cbegin(), lines.cend(), [](const QByteArray &line) { return line.isEmpty() || isGeneralHeader(line); });
}

bool SettingsFileReading::hasComments(const QByteArray &bytes)
{
    return plainForm(bytes).hasComments;
}
