// The realtime JSON value: whatever the parser accepts, the writer writes, and what it wrote reads back as the same
// value and is written again byte for byte the same.

#include "realtime/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    JSONValue::ParseError error;
    const std::optional<JSONValue> value = JSONValue::parse(text, &error);
    if (!value) {
        if (error.offset < 0 || error.offset > text.size() || error.description.isEmpty()) {
            std::abort();
        }
        return 0;
    }
    const QByteArray written = value->serialized();
    const std::optional<JSONValue> reread = JSONValue::parse(written);
    if (!reread || !(*reread == *value) || qHash(*reread, 1) != qHash(*value, 1)) {
        std::abort();
    }
    if (reread->serialized() != written) {
        std::abort();
    }
    return 0;
}
