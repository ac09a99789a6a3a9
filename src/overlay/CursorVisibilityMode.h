#pragma once

#include "core/RawValueEnum.h"

// How the cursor buddy shows while idle. Stored under "cursorVisibilityMode".
enum class CursorVisibilityMode { visible, subtle, hiddenUntilActive };

template<> struct RawValues<CursorVisibilityMode> {
    static constexpr std::array<std::pair<CursorVisibilityMode, const char *>, 3> cases { {
        { CursorVisibilityMode::visible, "visible" },
        { CursorVisibilityMode::subtle, "subtle" },
        { CursorVisibilityMode::hiddenUntilActive, "hidden_until_active" },
    } };
};
