#pragma once

#include "core/AssistantLanguageOption.h"

#include <QString>

// Every user-facing text exists as an English and Latin-American Spanish pair at its point of use:
//     LocalizedText { u"Sign in"_s, u"Inicia sesión"_s }.in(language)
// English is chosen for `english`, Spanish for anything else.
struct LocalizedText {
    QString english;
    QString spanish;

    QString in(AssistantLanguageOption language) const
    {
        return language == AssistantLanguageOption::english ? english : spanish;
    }

    friend bool operator==(const LocalizedText &, const LocalizedText &) = default;
};
