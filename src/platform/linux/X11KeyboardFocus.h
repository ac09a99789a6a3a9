#pragma once

#include "platform/KeyboardFocus.h"

// The X server's input focus, asked and set over the toolkit's own connection, so that a window the toolkit has just
// mapped is viewable when the focus is set on it. Requests carry the server's current time: the toolkit's own time is
// that of the last event it received, which the tray's click (sent to another client) or a window manager's focus
// change may have overtaken, and the server ignores a focus change older than the last one.
class X11KeyboardFocus final : public KeyboardFocus
{
public:
    std::optional<Holder> holder() override;
    bool isHeldBy(const Holder &holder, const QWindow &window) const override;
    bool giveTo(QWindow &window) override;
    bool giveBack(const Holder &holder) override;
};
