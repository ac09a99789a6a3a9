/*
 * Names each kind of desktop action and pairs it with the text used on the wire. rawValue writes
 * that text, and the enumeration readers of the payload and request decoders read it back.
 */
#pragma once

#include "core/RawValueEnum.h"

// What a desktop action request asks the desktop to do. Raw values are the wire's snake_case texts.
enum class PemoDesktopActionType {
    point,
    moveMouse,
    click,
    doubleClick,
    rightClick,
    typeText,
    pressKey,
    scroll,
    // These two are the only types PemoDesktopActionExecutor carries out.
    openApplication,
    minimizeApplication,
    readAccessibility,
    captureScreen,
};

template<> struct RawValues<PemoDesktopActionType> {
    // The array length, twelve, matches the enumerator count, so a new type needs both its
    // enumerator and a line here.
    static constexpr std::array<std::pair<PemoDesktopActionType, const char *>, 12> cases { {
        { PemoDesktopActionType::point, "point" },
        { PemoDesktopActionType::moveMouse, "move_mouse" },
        { PemoDesktopActionType::click, "click" },
        { PemoDesktopActionType::doubleClick, "double_click" },
        { PemoDesktopActionType::rightClick, "right_click" },
        { PemoDesktopActionType::typeText, "type_text" },
        { PemoDesktopActionType::pressKey, "press_key" },
        { PemoDesktopActionType::scroll, "scroll" },
        { PemoDesktopActionType::openApplication, "open_application" },
        { PemoDesktopActionType::minimizeApplication, "minimize_application" },
        { PemoDesktopActionType::readAccessibility, "read_accessibility" },
        { PemoDesktopActionType::captureScreen, "capture_screen" },
    } };
};
