#pragma once

#include "voice/VoiceInputNotice.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

// A failure of a transcription back end: one short user-facing message, which is also its description.
// Thrown while a session starts, passed to onError afterwards. A cancellation (the user let go before the back
// end was ready) is marked as such so dictation does not report it as a failure.
class BuddyTranscriptionError : public std::exception
{
public:
    explicit BuddyTranscriptionError(const QString &message)
        : m_message(message)
        , m_utf8(message.toUtf8())
    {
    }

    // A failure the user is told of in words of its own: `message` is for the log, `notice` is what the user hears
    // and sees.
    BuddyTranscriptionError(const QString &message, const VoiceInputNotice &notice)
        : BuddyTranscriptionError(message)
    {
        m_notice = notice;
    }
    // The same, with the notice's shown English text as the message.
    explicit BuddyTranscriptionError(const VoiceInputNotice &notice)
        : BuddyTranscriptionError(notice.shown().english, notice)
    {
    }

    static BuddyTranscriptionError cancelled()
    {
        BuddyTranscriptionError error(QStringLiteral("cancelled"));
        error.m_isCancellation = true;
        return error;
    }

    const QString &message() const { return m_message; }
    bool isCancellation() const { return m_isCancellation; }
    // What the user is told of this failure, when the back end knows better than dictation's general sentences.
    const std::optional<VoiceInputNotice> &notice() const { return m_notice; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    bool m_isCancellation = false;
    std::optional<VoiceInputNotice> m_notice;
};
