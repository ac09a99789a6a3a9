/*
 * Names the kinds of on-screen element a candidate can be, and pairs each case with the text it is
 * written and read as.
 */
#pragma once

#include "core/RawValueEnum.h"

// What kind of on-screen element a grounding candidate is. Raw values are the case names themselves.
enum class PemoGroundingRole {
    button,
    link,
    textField,
    searchField,
    menuItem,
    tab,
    checkbox,
    radioButton,
    heading,
    staticText,
    image,
    icon,
    panel,
    // This is the default role of a candidate payload.
    unknown,
};

template<> struct RawValues<PemoGroundingRole> {
    // There is one pair per case, and the 14 in the array type is the number of pairs; the form
    // reader turns text into a case through fromRawValue for this type.
    static constexpr std::array<std::pair<PemoGroundingRole, const char *>, 14> cases { {
        { PemoGroundingRole::button, "button" },
        { PemoGroundingRole::link, "link" },
        { PemoGroundingRole::textField, "textField" },
        { PemoGroundingRole::searchField, "searchField" },
        { PemoGroundingRole::menuItem, "menuItem" },
        { PemoGroundingRole::tab, "tab" },
        { PemoGroundingRole::checkbox, "checkbox" },
        { PemoGroundingRole::radioButton, "radioButton" },
        { PemoGroundingRole::heading, "heading" },
        { PemoGroundingRole::staticText, "staticText" },
        { PemoGroundingRole::image, "image" },
        { PemoGroundingRole::icon, "icon" },
        { PemoGroundingRole::panel, "panel" },
        { PemoGroundingRole::unknown, "unknown" },
    } };
};
