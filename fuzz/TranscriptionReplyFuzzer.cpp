// Replies of the backend's "/transcribe-token" and of the upload transcription service: any status and body give
// a value or one short error, never a crash.

#include "voice/BuddyTranscriptionError.h"
#include "voice/TranscriptionReply.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    static const int statuses[] = { 200, 201, 204, 299, 400, 401, 403, 404, 429, 500, 502, 503 };
    const int status = statuses[data[0] % (sizeof(statuses) / sizeof(statuses[0]))];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    for (const auto &read : { &TranscriptionReply::tokenFrom, &TranscriptionReply::transcriptFrom }) {
        try {
            (void)read(status, body);
        } catch (const BuddyTranscriptionError &error) {
            // The server's own words are cut; the fixed texts around them are short.
            if (error.message().size() > 400) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
