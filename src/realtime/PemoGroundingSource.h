/*
 * Names the two ways a candidate can be found, each written and read as its own case name through
 * RawValues.
 */
#pragma once

#include "core/RawValueEnum.h"

// How a grounding candidate was found.
enum class PemoGroundingSource { accessibility, ocr };

template<> struct RawValues<PemoGroundingSource> {
    static constexpr std::array<std::pair<PemoGroundingSource, const char *>, 2> cases { {
        { PemoGroundingSource::accessibility, "accessibility" },
        { PemoGroundingSource::ocr, "ocr" },
    } };
};
