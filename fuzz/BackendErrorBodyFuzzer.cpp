// Error bodies of the backend's "/chat" and "/tts" are quoted to the user and the log: whatever the server sends,
// the quote stays within its length.

#include "companion/BackendErrorText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr qsizetype limit = 200;
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString chat = BackendErrorText::chatErrorBody(body, limit);
    const QString speech = BackendErrorText::speechErrorBody(body, limit);
    if (chat.size() > limit + 1 || speech.size() > limit + 1 || chat.contains(u'\r')) {
        __builtin_trap();
    }
    return 0;
}
