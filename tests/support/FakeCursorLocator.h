#pragma once

#include "platform/CursorLocator.h"

// Test double: a pointer and a display layout set by the test.
class FakeCursorLocator final : public CursorLocator
{
public:
    QPoint cursorPosition() const override { return position; }
    QList<ScreenArea> screenAreas() const override { return screens; }

    QPoint position;
    QList<ScreenArea> screens;
};
