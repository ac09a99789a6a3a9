#pragma once

#include <QtGlobal>

#include <optional>

class QWindow;

// Where the desktop sends the keyboard's input, and handing it on. A window that takes the keyboard for a while
// without being the application's main window (the tray panel) notes who had it, takes it, and gives it back as it
// goes, as a menu does. Main thread.
class KeyboardFocus
{
public:
    // Who receives the keys: one window, or whichever window the pointer is over (`window` 0).
    struct Holder {
        quint32 window = 0;
        // How the window system moves the focus on should that window go away (its own code, kept as it was).
        quint8 revertTo = 0;

        bool operator==(const Holder &) const = default;
    };

    virtual ~KeyboardFocus() = default;

    // None when the window system cannot be asked.
    virtual std::optional<Holder> holder() = 0;
    // Whether `holder` is `window` (one of ours, which may hold the keyboard through a window of its own).
    virtual bool isHeldBy(const Holder &holder, const QWindow &window) const = 0;
    // Hands the keyboard to `window`, one of ours that is shown, without raising or activating anything else. False
    // when the window system refused.
    virtual bool giveTo(QWindow &window) = 0;
    // Hands the keyboard back to `holder`. False, changing nothing, when that window has gone or is no longer shown.
    virtual bool giveBack(const Holder &holder) = 0;
};
