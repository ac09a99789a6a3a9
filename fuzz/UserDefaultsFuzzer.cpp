// The settings file may have been edited or damaged by anything. Whatever it holds reads as values or their
// absence, and the settings read from it (language, shortcut, intake draft) take it. Writing it back keeps every
// key and Pemo's own value, and once written the file reads back exactly as the values in use; a file that did not
// read as settings is kept whole beside it. (A hand-written value may change its type at the first rewrite: a list
// of byte arrays becomes a list of strings.)

#include "core/UserDefaults.h"
#include "onboarding/PemoOnboardingIntakeDraft.h"
#include "services/AppBundleConfiguration.h"
#include "voice/BuddyPushToTalkShortcut.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // In memory where the system offers it: every input writes and rewrites the file, each write synced to disk.
    static QTemporaryDir directory(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/pemo-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/pemo-fuzz-XXXXXX"));
    // A new name each time: QSettings trusts what it read of a name while size and time stamp look unchanged.
    static quint64 run = 0;
    const QString path = directory.filePath(QStringLiteral("Pemo-%1.conf").arg(++run));
    const auto cleanup = qScopeGuard([&path] { QFile::remove(path); });
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return 0;
        }
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    QVariantMap values;
    {
        auto defaults = std::make_shared<UserDefaults>(path);
        const auto previous = UserDefaults::setStandard(defaults);
        (void)AppBundleConfiguration::selectedAssistantLanguageOption();
        (void)AppBundleConfiguration::selectedAssistantVoiceOption();
        (void)BuddyPushToTalkShortcut::loadConfiguration();
        const QStringList keys = QSettings(path, QSettings::IniFormat).allKeys();
        for (const QString &stored : keys) {
            const QString key = UserDefaults::unescapedKey(stored);
            values.insert(key, defaults->object(key));
            (void)defaults->string(key);
            (void)defaults->boolean(key);
            (void)defaults->integer(key);
            (void)defaults->doubleValue(key);
            (void)defaults->jsonData(key);
            if (const auto bytes = defaults->data(key)) {
                (void)PemoOnboardingIntakeDraft::decoded(*bytes);
            }
        }
        defaults->setString(QStringLiteral("fuzzWritten"), QStringLiteral("yes"));
        if (!defaults->sync()) {
            __builtin_trap();
        }
        if (const QString aside = defaults->keptAsidePath(); !aside.isEmpty()) {
            QFile kept(aside);
            if (!kept.open(QIODevice::ReadOnly)
                || kept.readAll() != QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))) {
                __builtin_trap();
            }
            kept.remove();
        }
        UserDefaults::setStandard(previous);
    }
    QVariantMap rewritten;
    {
        UserDefaults reopened(path);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (reopened.contains(it.key()) != it.value().isValid()) {
                __builtin_trap();
            }
            rewritten.insert(it.key(), reopened.object(it.key()));
        }
        if (reopened.string(QStringLiteral("fuzzWritten")) != QStringLiteral("yes")) {
            __builtin_trap();
        }
        reopened.setString(QStringLiteral("fuzzWritten"), QStringLiteral("again"));
        if (!reopened.sync()) {
            __builtin_trap();
        }
    }
    const UserDefaults again(path);
    for (auto it = rewritten.cbegin(); it != rewritten.cend(); ++it) {
        if (again.object(it.key()) != it.value()) {
            __builtin_trap();
        }
    }
    return 0;
}
