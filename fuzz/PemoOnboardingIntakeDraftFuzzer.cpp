// The stored intake draft is read back from a settings file the user can edit. Whatever it reads must write
// back and read again as the same draft.

#include "onboarding/PemoOnboardingIntakeDraft.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto draft = PemoOnboardingIntakeDraft::decoded(bytes);
    if (!draft) {
        return 0;
    }
    const auto encoded = draft->encoded();
    if (!encoded || PemoOnboardingIntakeDraft::decoded(*encoded) != draft) {
        std::abort();
    }
    return 0;
}
