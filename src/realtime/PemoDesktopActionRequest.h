#pragma once

#include "realtime/JSONValue.h"
#include "realtime/PemoDesktopActionPayload.h"
#include "realtime/PemoDesktopActionRisk.h"
#include "realtime/PemoDesktopActionType.h"

#include <QString>
#include <QStringList>

#include <optional>

// One desktop action the backend asks the desktop to perform, identified by `id` (echoed as the result's
// requestId).
struct PemoDesktopActionRequest {
    QString id {};
    PemoDesktopActionType actionType = PemoDesktopActionType::point;
    PemoDesktopActionRisk riskLevel = PemoDesktopActionRisk::passive;
    // The user must allow the action before it runs.
    bool requiresApproval = false;
    PemoDesktopActionPayload payload {};
    // Why the assistant asks; shown after the payload's description in the approval prompt.
    std::optional<QString> reason {};

    bool operator==(const PemoDesktopActionRequest &) const = default;

    JSONValue::Object jsonObject() const;
    // Throws PemoRealtimeDecodingError. The JSON form has no defaults: requiresApproval must be present.
    static PemoDesktopActionRequest fromJSON(const JSONValue::Object &object, const QStringList &codingPath = {});
};

size_t qHash(const PemoDesktopActionRequest &request, size_t seed = 0);
