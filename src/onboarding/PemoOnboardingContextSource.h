#pragma once

#include "core/RawValueEnum.h"

#include <QString>

// A kind of context the user would like Pemo to learn from later, ticked in the intake questionnaire. Stored by
// raw value (the case name).
enum class PemoOnboardingContextSource { calendar, email, files, browser, messages, contacts, notes, screenshots };

template<> struct RawValues<PemoOnboardingContextSource> {
    static constexpr std::array<std::pair<PemoOnboardingContextSource, const char *>, 8> cases { {
        { PemoOnboardingContextSource::calendar, "calendar" },
        { PemoOnboardingContextSource::email, "email" },
        { PemoOnboardingContextSource::files, "files" },
        { PemoOnboardingContextSource::browser, "browser" },
        { PemoOnboardingContextSource::messages, "messages" },
        { PemoOnboardingContextSource::contacts, "contacts" },
        { PemoOnboardingContextSource::notes, "notes" },
        { PemoOnboardingContextSource::screenshots, "screenshots" },
    } };
};

// The English label the context research writes into its sentences and the questionnaire shows on its pills.
inline QString title(PemoOnboardingContextSource source)
{
    switch (source) {
    case PemoOnboardingContextSource::calendar:
        return QStringLiteral("Calendar");
    case PemoOnboardingContextSource::email:
        return QStringLiteral("Email");
    case PemoOnboardingContextSource::files:
        return QStringLiteral("Files");
    case PemoOnboardingContextSource::browser:
        return QStringLiteral("Browser");
    case PemoOnboardingContextSource::messages:
        return QStringLiteral("Messages");
    case PemoOnboardingContextSource::contacts:
        return QStringLiteral("Contacts");
    case PemoOnboardingContextSource::notes:
        return QStringLiteral("Notes");
    case PemoOnboardingContextSource::screenshots:
        return QStringLiteral("Screenshots");
    }
    return {};
}
