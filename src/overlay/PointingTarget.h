#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

// What a reply (or the introduction's pointing demo) points at, published by the companion as one value so that
// an observer never acts on a location whose display frame or label belongs to another target. The fields stay
// optional because a writer may fill them one after another within one main-thread stretch; observers act on
// the value as it stands once that stretch is over. All geometry is global logical coordinates (y down).
struct PointingTarget {
    std::optional<QPointF> screenLocation;
    std::optional<QRectF> displayFrame;
    // None when the reply gave no label (the buddy then picks a phrase); an empty text shows no bubble.
    std::optional<QString> bubbleText;

    bool isEmpty() const { return !screenLocation && !displayFrame && !bubbleText; }
    friend bool operator==(const PointingTarget &, const PointingTarget &) = default;
};
