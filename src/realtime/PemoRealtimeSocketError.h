#pragma once

#include <QString>

#include <stdexcept>

// A failure of the realtime session: one of the controller's own, with its fixed sentence, or one passed through
// from the socket, the network, the message decoder or the JSON writer, by its description.
class PemoRealtimeSocketError : public std::runtime_error
{
public:
    enum class Code {
        invalidWorkerBaseURL,
        connectionClosed,
        missingReadyHandshake,
        readyHandshakeTimedOut,
        missingTypeField,
        passedThrough,
    };

    explicit PemoRealtimeSocketError(Code code)
        : PemoRealtimeSocketError(code, description(code))
    {
    }
    // Deliberately implicit: a failure known only by its text (the companion's own catch) is still a failure.
    PemoRealtimeSocketError(const QString &passedThroughDescription)
        : PemoRealtimeSocketError(Code::passedThrough, passedThroughDescription)
    {
    }

    Code code() const { return m_code; }
    QString description() const { return m_description; }

    static QString description(Code code)
    {
        switch (code) {
        case Code::invalidWorkerBaseURL:
            return QStringLiteral("Pemo could not build the Realtime socket URL.");
        case Code::connectionClosed:
            return QStringLiteral("The Realtime connection closed unexpectedly.");
        case Code::missingReadyHandshake:
            return QStringLiteral("The Realtime bridge never sent its ready handshake.");
        case Code::readyHandshakeTimedOut:
            return QStringLiteral("The Realtime bridge took too long to get ready.");
        case Code::missingTypeField:
            return QStringLiteral("The Realtime bridge sent a malformed message.");
        case Code::passedThrough:
            break;
        }
        return {};
    }

private:
    PemoRealtimeSocketError(Code code, const QString &text)
        : std::runtime_error(text.toStdString())
        , m_code(code)
        , m_description(text)
    {
    }

    Code m_code;
    QString m_description;
};
