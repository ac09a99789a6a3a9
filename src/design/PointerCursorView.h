#pragma once

#include "design/CursorAreaView.h"

// The pointing hand over a whole control (buttons, clickable rows).
class PointerCursorView final : public CursorAreaView
{
    Q_OBJECT

public:
    explicit PointerCursorView(QWidget *control)
        : CursorAreaView(control, Qt::PointingHandCursor)
    {
    }
};
