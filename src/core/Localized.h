#pragma once

#include "core/AssistantLanguageOption.h"

#include <QString>

// Every user-facing text exists as an English and Latin-American Spanish pair at its point of use:
//     localized(language, u"Sign in"_s, u"Inicia sesión"_s)
// English is chosen for `english`, Spanish for anything else.
inline QString localized(AssistantLanguageOption language, const QString &english, const QString &spanish)
{
    return language == AssistantLanguageOption::english ? english : spanish;
}

struct LocalizedText {
    QString english;
    QString spanish;

    QString in(AssistantLanguageOption language) const { return localized(language, english, spanish); }
};
