// The update feed comes from a server: any body gives "unreadable", "nothing newer" or one newer version whose
// texts are short enough to show.

#include "platform/linux/FeedUpdater.h"

#include <QVersionNumber>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &running : { QStringLiteral("1.2.3"), QStringLiteral("0.1.0") }) {
        const FeedUpdater::FeedReading reading = FeedUpdater::readFeed(body, running);
        if (!reading.update) {
            continue;
        }
        const Updater::UpdateItem &update = *reading.update;
        if (!reading.readable || update.versionString.size() > 64 || update.displayVersionString.size() > 64
            || QVersionNumber::fromString(update.versionString.trimmed()).isNull()) {
            __builtin_trap();
        }
    }
    return 0;
}
