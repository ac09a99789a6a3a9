/*
 * Lists the channels through which a user may have heard of Pemo. Each channel maps to the
 * snake-case string it is stored as and to an English tile label. Where words join, the stored
 * strings are spelled apart from the case names: xTwitter becomes "x_twitter" and linkedIn becomes
 * "linkedin". A stored value therefore has to be read back through this table, not taken from the
 * case name.
 */
#pragma once

#include "core/RawValueEnum.h"

#include <QString>

// Where the user heard of Pemo, as picked in the intake questionnaire. Stored by raw value.
enum class PemoOnboardingHowDidYouHearOption {
    // Adding a case here needs a matching pair in the raw-value table, a raised count there and a
    // branch in title().
    tiktok,
    youtube,
    instagram,
    xTwitter,
    reddit,
    linkedIn,
    friendOrWordOfMouth,
    coworker,
    event,
    appStore,
    googleSearch,
    other,
};

template<> struct RawValues<PemoOnboardingHowDidYouHearOption> {
    // The array size, 12, must equal the number of pairs, one per enumerator.
    static constexpr std::array<std::pair<PemoOnboardingHowDidYouHearOption, const char *>, 12> cases { {
        { PemoOnboardingHowDidYouHearOption::tiktok, "tiktok" },
        { PemoOnboardingHowDidYouHearOption::youtube, "youtube" },
        { PemoOnboardingHowDidYouHearOption::instagram, "instagram" },
        { PemoOnboardingHowDidYouHearOption::xTwitter, "x_twitter" },
        { PemoOnboardingHowDidYouHearOption::reddit, "reddit" },
        { PemoOnboardingHowDidYouHearOption::linkedIn, "linkedin" },
        { PemoOnboardingHowDidYouHearOption::friendOrWordOfMouth, "friend_or_word_of_mouth" },
        { PemoOnboardingHowDidYouHearOption::coworker, "coworker" },
        { PemoOnboardingHowDidYouHearOption::event, "event" },
        { PemoOnboardingHowDidYouHearOption::appStore, "app_store" },
        { PemoOnboardingHowDidYouHearOption::googleSearch, "google_search" },
        { PemoOnboardingHowDidYouHearOption::other, "other" },
    } };
};

// The channel's name as shown on its tile; brand names read the same in both languages.
inline QString title(PemoOnboardingHowDidYouHearOption option)
{
    // The switch lists every enumerator with no default, so compilers that warn on unhandled enum
    // values flag a new case left out. The empty return after it is reached only for a value
    // outside the enumerators.
    switch (option) {
    case PemoOnboardingHowDidYouHearOption::tiktok:
        return QStringLiteral("TikTok");
    case PemoOnboardingHowDidYouHearOption::youtube:
        return QStringLiteral("YouTube");
    case PemoOnboardingHowDidYouHearOption::instagram:
        return QStringLiteral("Instagram");
    case PemoOnboardingHowDidYouHearOption::xTwitter:
        // The tile reads "X" although the stored value is "x_twitter".
        return QStringLiteral("X");
    case PemoOnboardingHowDidYouHearOption::reddit:
        return QStringLiteral("Reddit");
    case PemoOnboardingHowDidYouHearOption::linkedIn:
        return QStringLiteral("LinkedIn");
    case PemoOnboardingHowDidYouHearOption::friendOrWordOfMouth:
        return QStringLiteral("Friend or word of mouth");
    case PemoOnboardingHowDidYouHearOption::coworker:
        return QStringLiteral("Coworker");
    case PemoOnboardingHowDidYouHearOption::event:
        return QStringLiteral("Event");
    case PemoOnboardingHowDidYouHearOption::appStore:
        return QStringLiteral("App Store");
    case PemoOnboardingHowDidYouHearOption::googleSearch:
        return QStringLiteral("Google Search");
    case PemoOnboardingHowDidYouHearOption::other:
        return QStringLiteral("Other");
    }
    return {};
}
