#pragma once

#include "realtime/JSONValue.h"
#include "realtime/PemoDesktopActionType.h"

#include <QString>
#include <QStringList>

#include <optional>

// The arguments of one desktop action; each action type uses the fields that fit it. Positions are in the pixels
// of the capture that captureWidth and captureHeight describe.
struct PemoDesktopActionPayload {
    PemoDesktopActionType actionType = PemoDesktopActionType::point;
    std::optional<QString> displayId {};
    std::optional<double> x {};
    std::optional<double> y {};
    std::optional<qint64> captureWidth {};
    std::optional<qint64> captureHeight {};
    std::optional<QString> text {};
    std::optional<QString> key {};
    std::optional<double> scrollDeltaY {};
    std::optional<QString> appName {};
    std::optional<QString> bundleId {};
    // What the action does, in words: the body of the approval prompt.
    QString description {};
    std::optional<QString> reason {};

    bool operator==(const PemoDesktopActionPayload &) const = default;

    JSONValue::Object jsonObject() const;
    // Throws PemoRealtimeDecodingError.
    static PemoDesktopActionPayload fromJSON(const JSONValue::Object &object, const QStringList &codingPath = {});
};

size_t qHash(const PemoDesktopActionPayload &payload, size_t seed = 0);
