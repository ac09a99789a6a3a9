#pragma once

#include "core/AssistantLanguageOption.h"

#include <QString>

// The system prompt sent with every language-model turn: the persona, the reply language as a hard rule, the
// spoken style and the reply tags that AssistantResponseText parses. The fixed texts live in resources/prompts/
// and are used exactly as written there.
class CompanionSystemPrompt
{
public:
    // For the assistant language stored at the moment of the call; nothing is cached between turns.
    static QString buildSystemPrompt();
    static QString buildSystemPrompt(AssistantLanguageOption language);

    // The phrase naming the reply language inside the prompt.
    static QString languagePhrase(AssistantLanguageOption language);
};
