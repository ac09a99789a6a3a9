#pragma once

#include "realtime/JSONValue.h"

#include <QByteArrayView>
#include <QString>

// One inbound realtime message: its "type" and every member of its top-level object ("type" included).
struct PemoRealtimeEnvelope {
    static inline const QString missingTypeFieldDescription
        = QStringLiteral("Realtime envelope is missing its type field.");

    QString type;
    JSONValue::Object fields;

    // Reads one JSON document. Throws PemoRealtimeDecodingError: the decoder's own error when the text is not
    // JSON (dataCorrupted) or not an object (typeMismatch), and dataCorrupted with missingTypeFieldDescription
    // when the object has no "type" member holding text.
    static PemoRealtimeEnvelope decode(QByteArrayView json);
};
