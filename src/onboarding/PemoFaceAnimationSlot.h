/*
 * Lists the questionnaire moments the face animator can be told about. Each is paired with the
 * name that rawValue gives it in the animator's log line.
 */
#pragma once

#include "core/RawValueEnum.h"

// The moments of the intake questionnaire the face reacts to. The raw value only names the slot in the console.
enum class PemoFaceAnimationSlot {
    // The stage fires this each time it installs its pointer monitor. It is one of the four slots
    // that blink.
    entrance,
    nameFieldFocused,
    nameCharacterTyped,
    languageSelected,
    howDidYouHearSelected,
    howItWorksAcknowledged,
    goalSuggestionTapped,
    goalCustomSelected,
    goalTyped,
    contextSourceToggled,
    personalityPresetChanged,
    continuePressed,
    backPressed,
    completed,
};

template<> struct RawValues<PemoFaceAnimationSlot> {
    // The 14 must equal the number of entries. A new slot needs its own line here and the count
    // raised. The strings match the enumerator names, so the log reads like the code.
    static constexpr std::array<std::pair<PemoFaceAnimationSlot, const char *>, 14> cases { {
        { PemoFaceAnimationSlot::entrance, "entrance" },
        { PemoFaceAnimationSlot::nameFieldFocused, "nameFieldFocused" },
        { PemoFaceAnimationSlot::nameCharacterTyped, "nameCharacterTyped" },
        { PemoFaceAnimationSlot::languageSelected, "languageSelected" },
        { PemoFaceAnimationSlot::howDidYouHearSelected, "howDidYouHearSelected" },
        { PemoFaceAnimationSlot::howItWorksAcknowledged, "howItWorksAcknowledged" },
        { PemoFaceAnimationSlot::goalSuggestionTapped, "goalSuggestionTapped" },
        { PemoFaceAnimationSlot::goalCustomSelected, "goalCustomSelected" },
        { PemoFaceAnimationSlot::goalTyped, "goalTyped" },
        { PemoFaceAnimationSlot::contextSourceToggled, "contextSourceToggled" },
        { PemoFaceAnimationSlot::personalityPresetChanged, "personalityPresetChanged" },
        { PemoFaceAnimationSlot::continuePressed, "continuePressed" },
        { PemoFaceAnimationSlot::backPressed, "backPressed" },
        { PemoFaceAnimationSlot::completed, "completed" },
    } };
};
