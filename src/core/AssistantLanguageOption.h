#pragma once

#include "core/RawValueEnum.h"

// The assistant's language: selects every bilingual text, the recognition locale, the reply language and the
// voice. Stored under "selectedAssistantLanguageOption".
enum class AssistantLanguageOption { latinAmericanSpanish, english };

template<> struct RawValues<AssistantLanguageOption> {
    static constexpr std::array<std::pair<AssistantLanguageOption, const char *>, 2> cases { {
        { AssistantLanguageOption::latinAmericanSpanish, "latin_american_spanish" },
        { AssistantLanguageOption::english, "english" },
    } };
};
