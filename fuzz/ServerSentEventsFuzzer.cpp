// The chat stream: however the transport splits the body, the assembled reply must be the same.

#include "companion/ClaudeAPI.h"
#include "companion/ServerSentEventsReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Everything the assembler ends with after one run. The fuzz entry compares these three fields one
// by one, so a field added here must also be added to that comparison.
struct Outcome {
    QString text;
    bool exceeded = false;
    std::optional<QString> error;
};

// The body goes to the reader in two pieces, [0, split) and then the rest. If either feed returns
// false, the pieces after it are skipped, and finish runs only when both feeds went through. A
// split equal to the size leaves the second piece empty.
Outcome assemble(const QByteArray &body, qsizetype split)
{
    ServerSentEventsReader reader;
    ClaudeAPI::ReplyAssembler assembler;
    const auto onLine = [&](QByteArrayView line) {
        return assembler.consumeLine(line);
    };
    if (reader.feed(QByteArrayView(body).first(split), onLine)) {
        if (reader.feed(QByteArrayView(body).sliced(split), onLine)) {
            reader.finish(onLine);
        }
    }
    return { assembler.text(), assembler.exceededLimit(), assembler.streamError() };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArray body(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    // The first byte picks the split point, anywhere from 0 to body.size() inclusive. For example,
    // byte 10 with a 4-byte body gives 10 % 5 = 0, so the whole body arrives as the second piece.
    // An empty body always splits at 0.
    const qsizetype split = body.isEmpty() ? 0 : qsizetype(data[0]) % (body.size() + 1);
    const Outcome whole = assemble(body, body.size());
    const Outcome pieces = assemble(body, split);
    if (whole.text != pieces.text || whole.exceeded != pieces.exceeded || whole.error != pieces.error) {
        std::abort();
    }
    return 0;
}
