/*
 * Declares the text-to-speech voice choice and the raw string each case is stored under.
 */
#pragma once

#include "core/RawValueEnum.h"

// The text-to-speech voice choice, stored under "selectedAssistantVoiceOption".
enum class AssistantVoiceOption { automatic, latinAmericanSpanish, english };

template<> struct RawValues<AssistantVoiceOption> {
    // These strings are what gets persisted, so changing one stops earlier saved values from
    // matching that case.
    static constexpr std::array<std::pair<AssistantVoiceOption, const char *>, 3> cases { {
        { AssistantVoiceOption::automatic, "automatic" },
        { AssistantVoiceOption::latinAmericanSpanish, "latin_american_spanish_voice" },
        { AssistantVoiceOption::english, "english_voice" },
    } };
};
