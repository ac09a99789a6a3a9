#pragma once

#include "companion/CompanionScreenCapture.h"

#include <QPointF>
#include <QString>

// Where a realtime point directive sends the cursor buddy: a global desktop point, the capture of the display that
// holds it, and the label for the buddy's bubble.
struct ResolvedRealtimePoint {
    QPointF screenPoint;
    CompanionScreenCapture capture;
    QString label;
};
