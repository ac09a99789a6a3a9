// What reaches the running instance from another process: the message on its socket, and the command line of a
// later launch. Whatever is understood must be sent again in the same words.

#include "platform/SingleInstance.h"
#include "platform/linux/LocalSocketSingleInstance.h"

#include <cstddef>
#include <cstdint>

namespace {

// The same addresses, compared as they travel (a "#" in a fragment is kept raw by one QUrl and as "%23" by another).
bool sameAddresses(const QList<QUrl> &a, const QList<QUrl> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].toEncoded() != b[i].toEncoded()) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const auto request = LocalSocketSingleInstance::readMessage(bytes);
    if (request.understood) {
        const auto again = LocalSocketSingleInstance::readMessage(LocalSocketSingleInstance::messageFor(request.urls));
        if (!again.understood || !sameAddresses(again.urls, request.urls)) {
            __builtin_trap();
        }
    } else if (!request.urls.isEmpty()) {
        __builtin_trap();
    }

    // Command-line arguments arrive separated by NUL, as in /proc/<pid>/cmdline.
    const QStringList arguments = QString::fromUtf8(bytes).split(QChar(u'\0'));
    const QList<QUrl> urls = SingleInstance::urlArguments(arguments);
    for (const QUrl &url : urls) {
        if (!url.isValid() || url.scheme().isEmpty()) {
            __builtin_trap();
        }
    }
    if (!urls.isEmpty()) {
        const auto forwarded = LocalSocketSingleInstance::readMessage(LocalSocketSingleInstance::messageFor(urls));
        if (!forwarded.understood || !sameAddresses(forwarded.urls, urls)) {
            __builtin_trap();
        }
    }
    return 0;
}
