// Model replies and transcripts are untrusted text: parsing, shaping and normalising must hold for any input.

#include "companion/AssistantResponseText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto parsed = AssistantResponseText::parseAssistantResponse(text);
    (void)AssistantResponseText::parsePointTag(text);
    (void)AssistantResponseText::shapeSpokenReply(parsed.spokenText, size % 2 == 0);
    (void)AssistantResponseText::normalizeTranscriptForGreeting(text);
    return 0;
}
