#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <optional>

// The realtime session's pointing instruction: where the assistant wants the cursor buddy to go.
struct PemoRealtimePointDirective {
    std::optional<QString> targetID;
    std::optional<QString> displayID;
    std::optional<QPointF> point;
    std::optional<QString> label;
};

// A desktop action the realtime assistant asks the companion to carry out on the user's behalf.
struct PemoDesktopActionRequest {
    QString requestID;
    QString action;
    QVariantMap arguments;
};

// One on-screen element offered to the realtime assistant as something it may point at or act on.
struct PemoGroundingCandidatePayload {
    QString targetID;
    QString displayID;
    QString label;
    QRectF frame;
};
