#pragma once

#include "realtime/JSONValue.h"
#include "realtime/PemoDesktopActionRequest.h"
#include "realtime/PemoRealtimeEnvelope.h"
#include "realtime/PemoRealtimePointDirective.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// What one inbound envelope asks of the session, read with the protocol's member aliases and defaults. Messages
// of another type, and known ones whose members do not fit, come out as `ignored`: they never close the session.
struct PemoRealtimeInboundMessage {
    enum class Kind {
        ignored,
        ready,
        userTranscript, // text
        assistantTextDelta, // text
        assistantTextDone, // text
        assistantAudioChunk, // audio: 16-bit little-endian PCM, mono, 24 kHz
        assistantAudioDone,
        assistantError, // text
        pointDirective, // pointDirective
        desktopActionRequest, // desktopActionRequest
    };

    Kind kind = Kind::ignored;
    QString text;
    QByteArray audio;
    std::optional<PemoRealtimePointDirective> pointDirective;
    std::optional<PemoDesktopActionRequest> desktopActionRequest;

    static PemoRealtimeInboundMessage interpret(const PemoRealtimeEnvelope &envelope);

    // From the envelope's "point" object, else from its own members; none when a required member is missing
    // or of another kind.
    static std::optional<PemoRealtimePointDirective> parsePointDirective(const JSONValue::Object &fields);
    // From the envelope's "request" object (else its own members), the payload from that object's "payload"
    // (else the request itself). The approval a risk level requires cannot be waived by the message: a
    // "requiresApproval" of false counts only for passive and read actions.
    static std::optional<PemoDesktopActionRequest> parseDesktopActionRequest(const JSONValue::Object &fields);

    // Standard base64 with padding and nothing else: no white space, no line breaks, no URL alphabet.
    static std::optional<QByteArray> decodeStrictBase64(QStringView text);
};
