/*
 * Declares the onboarding personality preset and the raw string each case is stored as; here every
 * stored string equals its case name.
 */
#pragma once

#include "core/RawValueEnum.h"

// The assistant personality chosen in onboarding.
enum class PemoPersonalityPreset { grounded, warm, playful };

template<> struct RawValues<PemoPersonalityPreset> {
    static constexpr std::array<std::pair<PemoPersonalityPreset, const char *>, 3> cases { {
        { PemoPersonalityPreset::grounded, "grounded" },
        { PemoPersonalityPreset::warm, "warm" },
        { PemoPersonalityPreset::playful, "playful" },
    } };
};
