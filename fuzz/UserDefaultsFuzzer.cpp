// The settings file may have been edited or damaged by anything, at start or while Pemo runs, and may be a symbolic
// link. Whatever it holds reads as values or their absence, and the settings read from it (language, shortcut, intake
// draft) take it. Writing it back keeps every key Pemo read and Pemo's own value, and once written the file reads
// back exactly as the values in use; a file that did not read as settings is kept whole beside it, and one that did
// only where it holds comments, which the rewrite drops: what is kept at start is kept again when the same file comes
// back as an edit while Pemo runs. A link stays a link, written through; a link to a missing file is
// left alone until the file is there. (A hand-written value may change its type at the first rewrites: a list of byte
// arrays becomes a list of strings, and a list of strings one of which begins with "@" is read back as a list of
// variants once and as a list of strings after that; Pemo reads no list. Text with control characters or half a
// UTF-16 pair, which only an escape in a hand-written file makes, does not survive QSettings' rewriting at all.)
//
// The input is the file's contents. A first line "@link" makes the settings file a link to a file of the rest;
// "@dangling" makes it a link to a file that appears, with the rest, only after Pemo started.

#include "core/UserDefaults.h"
#include "onboarding/PemoOnboardingIntakeDraft.h"
#include "services/AppBundleConfiguration.h"
#include "voice/BuddyPushToTalkShortcut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// Pemo's own key: the organisation's prefix makes it one of Pemo's.
const QString ownKey = QStringLiteral("com.tandrel.fuzzWritten");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        __builtin_trap();
    }
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether QSettings writes and reads `text` back as it is: control characters (an escape in the file may make them,
// digits after one join its escape when written again) and half a UTF-16 pair do not survive; Pemo writes neither.
bool survivesRewriting(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate() || c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return false;
        }
    }
    return true;
}

// Equal; or two strings, or two lists of strings (one read as variants, one as strings), of the same text, where the
// text survives rewriting at all.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a == b) {
        return true;
    }
    const auto isList = [](const QVariant &value) {
        return value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList;
    };
    const auto texts = [](const QVariant &value) -> std::optional<QStringList> {
        const QVariantList items = value.typeId() == QMetaType::QString ? QVariantList { value } : value.toList();
        QStringList list;
        for (const QVariant &item : items) {
            if (item.typeId() != QMetaType::QString) {
                return std::nullopt;
            }
            list.append(item.toString());
        }
        return list;
    };
    const bool bothStrings = a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString;
    if (!bothStrings && !(isList(a) && isList(b))) {
        return false;
    }
    const std::optional<QStringList> left = texts(a);
    const std::optional<QStringList> right = texts(b);
    if (!left || !right) {
        return false;
    }
    if (!std::all_of(left->cbegin(), left->cend(), survivesRewriting)
        || !std::all_of(right->cbegin(), right->cend(), survivesRewriting)) {
        return true;
    }
    return left == right;
}

// A copy kept aside holds exactly `bytes` and lies beside `target`; it is removed, so that the next one is seen.
void checkKeptAside(UserDefaults &defaults, const QString &target, const QByteArray &bytes)
{
    const QString aside = defaults.keptAsidePath();
    if (aside.isEmpty()) {
        return;
    }
    if (QFileInfo(aside).absolutePath() != QFileInfo(target).absolutePath() || contentsOf(aside) != bytes) {
        __builtin_trap();
    }
    QFile::remove(aside);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // In memory where the system offers it: every input writes and rewrites the file, each write synced to disk.
    static QTemporaryDir directory(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/pemo-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/pemo-fuzz-XXXXXX"));
    // A new folder each time: QSettings trusts what it read of a name while size and time stamp look unchanged.
    static quint64 run = 0;
    const QString folder = directory.filePath(QString::number(++run));
    const auto cleanup = qScopeGuard([&folder] { QDir(folder).removeRecursively(); });
    const QString path = folder + QStringLiteral("/config/Pemo.conf");
    const QString target = folder + QStringLiteral("/dotfiles/Pemo.conf");
    QDir().mkpath(folder + QStringLiteral("/config"));
    QDir().mkpath(folder + QStringLiteral("/dotfiles"));

    QByteArray contents(reinterpret_cast<const char *>(data), qsizetype(size));
    enum class Place { file, link, dangling } place = Place::file;
    if (contents.startsWith("@link\n")) {
        place = Place::link;
        contents.remove(0, 6);
    } else if (contents.startsWith("@dangling\n")) {
        place = Place::dangling;
        contents.remove(0, 10);
    }
    const QString written = place == Place::file ? path : target;
    if (place != Place::dangling) {
        writeFile(written, contents);
    }
    if (place != Place::file && !QFile::link(target, path)) {
        return 0;
    }
    const auto linkKept = [&] {
        if (place != Place::file && QFileInfo(path).symLinkTarget() != target) {
            __builtin_trap();
        }
    };

    // First start: what reads is used; Pemo's own change is written.
    QVariantMap values;
    bool keptAtStart = false;
    {
        auto defaults = std::make_shared<UserDefaults>(path);
        const auto previous = UserDefaults::setStandard(defaults);
        (void)AppBundleConfiguration::selectedAssistantLanguageOption();
        (void)AppBundleConfiguration::selectedAssistantVoiceOption();
        (void)BuddyPushToTalkShortcut::loadConfiguration();
        const QStringList keys = QSettings(path, QSettings::IniFormat).allKeys();
        for (const QString &stored : keys) {
            const QString key = UserDefaults::unescapedKey(stored);
            // Pemo's own key is checked on its own: the input may hold it too.
            if (key != ownKey) {
                values.insert(key, defaults->object(key));
            }
            (void)defaults->string(key);
            (void)defaults->boolean(key);
            (void)defaults->integer(key);
            (void)defaults->doubleValue(key);
            (void)defaults->jsonData(key);
            if (const auto bytes = defaults->data(key)) {
                (void)PemoOnboardingIntakeDraft::decoded(*bytes);
            }
        }
        defaults->setString(ownKey, QStringLiteral("yes"));
        if (place == Place::dangling) {
            // Nothing is written over the link, nor where it points, until the file is there.
            if (defaults->sync() || defaults->trouble() != UserDefaults::Trouble::linkTargetMissing
                || QFileInfo::exists(target)) {
                __builtin_trap();
            }
            linkKept();
            writeFile(target, contents);
        }
        if (!defaults->sync()) {
            __builtin_trap();
        }
        linkKept();
        keptAtStart = !defaults->keptAsidePath().isEmpty();
        checkKeptAside(*defaults, written, contents);
        if (place == Place::dangling) {
            // What the file held is read only now: the keys of the first start are its.
            values.clear();
            writeFile(target + QStringLiteral(".read"), contents);
            for (const QString &stored : QSettings(target + QStringLiteral(".read"), QSettings::IniFormat).allKeys()) {
                const QString key = UserDefaults::unescapedKey(stored);
                if (key != ownKey) {
                    values.insert(key, defaults->object(key));
                }
            }
            QFile::remove(target + QStringLiteral(".read"));
        }
        UserDefaults::setStandard(previous);
    }

    // The next start reads every key the first one held, and Pemo's own value.
    QVariantMap rewritten;
    {
        UserDefaults reopened(path);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (reopened.contains(it.key()) != it.value().isValid()) {
                __builtin_trap();
            }
            rewritten.insert(it.key(), reopened.object(it.key()));
        }
        if (reopened.string(ownKey) != QStringLiteral("yes") || reopened.trouble() != UserDefaults::Trouble::none) {
            __builtin_trap();
        }

        // While it runs, the input comes back over the file: an edit when it reads as settings, else damage kept
        // aside. Either way the values in use are written, Pemo's own change among them.
        writeFile(written, contents);
        reopened.setString(ownKey, QStringLiteral("again"));
        if (!reopened.sync()) {
            __builtin_trap();
        }
        linkKept();
        if (keptAtStart && reopened.keptAsidePath().isEmpty()) {
            __builtin_trap();
        }
        checkKeptAside(reopened, written, contents);
    }
    const UserDefaults again(path);
    for (auto it = rewritten.cbegin(); it != rewritten.cend(); ++it) {
        if (!sameValue(again.object(it.key()), it.value())) {
            __builtin_trap();
        }
    }
    if (again.string(ownKey) != QStringLiteral("again")) {
        __builtin_trap();
    }
    linkKept();
    return 0;
}
