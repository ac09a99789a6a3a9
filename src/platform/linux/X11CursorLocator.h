#pragma once

#include "platform/CursorLocator.h"

// The pointer as the X server reports it, and Qt's screens with their work areas (_NET_WORKAREA).
class X11CursorLocator final : public CursorLocator
{
public:
    QPoint cursorPosition() const override;
    QList<ScreenArea> screenAreas() const override;
};
