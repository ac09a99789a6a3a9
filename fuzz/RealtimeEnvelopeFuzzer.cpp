// Inbound realtime frames: decoding never fails hard; a decoded envelope written back reads as the same envelope
// and means the same; parsed directives and requests survive their JSON forms; the approval a risk level requires
// is never waived; the strict audio decoder accepts nothing the standard decoder would refuse or read otherwise.

#include "realtime/PemoRealtimeDecodingError.h"
#include "realtime/PemoRealtimeEnvelope.h"
#include "realtime/PemoRealtimeInboundMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool sameMeaning(const PemoRealtimeInboundMessage &left, const PemoRealtimeInboundMessage &right)
{
    return left.kind == right.kind && left.text == right.text && left.audio == right.audio
        && left.pointDirective == right.pointDirective && left.desktopActionRequest == right.desktopActionRequest;
}

void checkAudio(const PemoRealtimeEnvelope &envelope)
{
    for (const char *name : { "chunkBase64", "audioBase64" }) {
        const std::optional<QString> text = envelope.fields.value(QLatin1String(name)).stringValue();
        if (!text) {
            continue;
        }
        if (const std::optional<QByteArray> strict = PemoRealtimeInboundMessage::decodeStrictBase64(*text)) {
            const auto standard
                = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!standard || *standard != *strict) {
                std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    PemoRealtimeEnvelope envelope;
    try {
        envelope = PemoRealtimeEnvelope::decode(text);
    } catch (const PemoRealtimeDecodingError &) {
        return 0;
    }
    const PemoRealtimeInboundMessage message = PemoRealtimeInboundMessage::interpret(envelope);
    checkAudio(envelope);

    const PemoRealtimeEnvelope reread = PemoRealtimeEnvelope::decode(JSONValue::jsonData(envelope.fields));
    if (reread.type != envelope.type || !(JSONValue::object(reread.fields) == JSONValue::object(envelope.fields))
        || !sameMeaning(PemoRealtimeInboundMessage::interpret(reread), message)) {
        std::abort();
    }

    if (message.pointDirective
        && !(PemoRealtimePointDirective::fromJSON(message.pointDirective->jsonObject()) == *message.pointDirective)) {
        std::abort();
    }
    if (const std::optional<PemoDesktopActionRequest> &request = message.desktopActionRequest) {
        if (riskRequiresApproval(request->riskLevel) && !request->requiresApproval) {
            std::abort();
        }
        if (!(PemoDesktopActionRequest::fromJSON(request->jsonObject()) == *request)) {
            std::abort();
        }
    }
    return 0;
}
