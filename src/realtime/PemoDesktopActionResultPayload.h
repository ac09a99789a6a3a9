#pragma once

#include "realtime/JSONValue.h"

#include <QString>
#include <QStringList>

#include <optional>

// The outcome of one desktop action request, sent back to the backend.
struct PemoDesktopActionResultPayload {
    // The id of the request this answers.
    QString requestId {};
    // The action was allowed (also when no approval was needed).
    bool approved = false;
    // The action ran and succeeded.
    bool executed = false;
    // The action's own result members, when it ran.
    std::optional<JSONValue::Object> result {};
    // Why it did not run, or how it failed.
    std::optional<QString> error {};

    bool operator==(const PemoDesktopActionResultPayload &) const = default;

    JSONValue::Object jsonObject() const;
    // Throws PemoRealtimeDecodingError.
    static PemoDesktopActionResultPayload fromJSON(const JSONValue::Object &object, const QStringList &codingPath = {});
};

size_t qHash(const PemoDesktopActionResultPayload &payload, size_t seed = 0);
