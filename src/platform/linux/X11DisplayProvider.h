#pragma once

#include "platform/DisplayProvider.h"

// The displays from RandR monitors (each named by its first output's id, or, without an output of its own, by an id
// taken from its name), placed on the desktop by the Qt screen of the same name; a Qt screen that no monitor
// describes is listed too, so every screen the overlay draws on is captured. Uses Qt's own X connection on the
// main thread; on a platform without X11 the Qt screens alone are listed, numbered in their order.
class X11DisplayProvider : public DisplayProvider
{
public:
    QList<DisplayDescription> displays() override;
    QPointF cursorPosition() override;
};
