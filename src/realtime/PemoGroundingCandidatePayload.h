#pragma once

#include "realtime/JSONValue.h"
#include "realtime/PemoGroundingRole.h"
#include "realtime/PemoGroundingSource.h"
#include "realtime/PemoPixelPoint.h"
#include "realtime/PemoPixelRect.h"

#include <QString>
#include <QStringList>

#include <optional>

// One element found on a display that a point directive can name by its targetId. Geometry is in the pixels of
// the capture of `displayId`.
struct PemoGroundingCandidatePayload {
    QString targetId {};
    QString displayId {};
    PemoGroundingSource source = PemoGroundingSource::accessibility;
    PemoGroundingRole role = PemoGroundingRole::unknown;
    // The element's visible text; when not empty it replaces a directive's label.
    QString label {};
    QStringList aliases {};
    // Between equally near candidates the interactive one is preferred.
    bool isInteractive = false;
    std::optional<bool> isEnabled {};
    PemoPixelRect rect {};
    // Where the cursor buddy points.
    PemoPixelPoint anchor {};
    double confidence = 0;
    // Breaks the remaining ties, higher first.
    double prominenceScore = 0;
    std::optional<QString> appName {};
    std::optional<QString> windowTitle {};

    bool operator==(const PemoGroundingCandidatePayload &) const = default;

    JSONValue::Object jsonObject() const;
    // Throws PemoRealtimeDecodingError.
    static PemoGroundingCandidatePayload fromJSON(const JSONValue::Object &object, const QStringList &codingPath = {});
};

size_t qHash(const PemoGroundingCandidatePayload &candidate, size_t seed = 0);
