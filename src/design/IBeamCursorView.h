#pragma once

#include "design/CursorAreaView.h"

// The text cursor over a whole control (text shown for selecting or typing).
class IBeamCursorView final : public CursorAreaView
{
    Q_OBJECT

public:
    explicit IBeamCursorView(QWidget *control)
        : CursorAreaView(control, Qt::IBeamCursor)
    {
    }
};
