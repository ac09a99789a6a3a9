#pragma once

#include "core/CancelToken.h"
#include "core/Scheduler.h"
#include "voice/AssemblyAIStreamingTurnTranscript.h"
#include "voice/BuddyPCM16AudioConverter.h"
#include "voice/BuddyTranscriptionProvider.h"

#include <QObject>
#include <QUrl>
#include <QWebSocket>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

// One recording on the streaming transcription service: a WebSocket that carries 16 kHz PCM out and turn messages
// in, assembled into one running transcript. After requestFinalTranscript() the service is asked to close the
// current turn and the final transcript is delivered once: at the ending turn, at a termination, on a failure with
// text, or 1.4 s later at the latest.
//
// The socket and all state live on the main thread, which is also where the callbacks run. appendAudioBuffer()
// converts on the capture thread and queues the bytes, so the capture thread never waits for the network. Audio and
// control frames leave through one queue in the order they were handed over: the audio of the last words spoken
// before the release goes out ahead of ForceEndpoint, and Terminate goes out before the socket closes.
class AssemblyAIStreamingTranscriptionSession final
    : public QObject
    , public BuddyStreamingTranscriptionSession
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds explicitFinalTranscriptDeadline { 1400 };
    static constexpr std::chrono::milliseconds connectTimeout { 60000 };

    // Sessions are shared with the capture thread; this deleter makes sure the object dies on its own thread.
    static std::shared_ptr<AssemblyAIStreamingTranscriptionSession> create(Scheduler &scheduler, QUrl endpoint,
        std::optional<QString> temporaryToken, QStringList keyterms,
        BuddyTranscriptionProvider::TextCallback onTranscriptUpdate,
        BuddyTranscriptionProvider::TextCallback onFinalTranscriptReady,
        BuddyTranscriptionProvider::ErrorCallback onError);
    ~AssemblyAIStreamingTranscriptionSession() override;

    double finalTranscriptFallbackDelaySeconds() const override { return 2.8; }
    void appendAudioBuffer(const QAudioBuffer &buffer) override;
    void requestFinalTranscript() override;
    void cancel() override;

    // Connects and waits until the service declares the socket ready. Throws the failure that came first; a
    // cancelled token ends the wait at once with a cancellation.
    QCoro::Task<> open(CancelToken cancelToken);

    // An API key of the service, sent as "Authorization" of the upgrade request (the token is used otherwise).
    std::optional<QString> apiKey;

Q_SIGNALS:
    void readinessDecided();

private:
    struct OutboundFrame {
        bool isAudio = false;
        QByteArray bytes;
    };

    AssemblyAIStreamingTranscriptionSession(Scheduler &scheduler, QUrl endpoint, std::optional<QString> temporaryToken,
        QStringList keyterms, BuddyTranscriptionProvider::TextCallback onTranscriptUpdate,
        BuddyTranscriptionProvider::TextCallback onFinalTranscriptReady,
        BuddyTranscriptionProvider::ErrorCallback onError);

    void handleInboundText(const QByteArray &utf8);
    void applyTurn(const QString &text, std::optional<qint64> turnOrder, bool endOfTurn, bool isFormatted);
    QString composeFinalTranscript() const;
    void deliverFinalTranscript(const QString &text);
    void decideReadiness(std::optional<BuddyTranscriptionError> failure);
    void handleFailure(const BuddyTranscriptionError &error);
    void handleDisconnected();
    // Any thread: appends a frame to the outbound queue.
    void enqueueOutbound(OutboundFrame frame);
    // Main thread: sends every queued frame in order.
    void flushOutbound();
    // Main thread: queues a control message and sends it after everything handed over before it.
    void sendText(const QByteArray &json);

    Scheduler &m_scheduler;
    QUrl m_endpoint;
    std::optional<QString> m_temporaryToken;
    QStringList m_keyterms;
    BuddyTranscriptionProvider::TextCallback m_onTranscriptUpdate;
    BuddyTranscriptionProvider::TextCallback m_onFinalTranscriptReady;
    BuddyTranscriptionProvider::ErrorCallback m_onError;

    // Used only on the capture thread.
    BuddyPCM16AudioConverter m_audioPCM16Converter { 16000 };

    QWebSocket *m_webSocket = nullptr;
    std::optional<std::optional<BuddyTranscriptionError>> m_readiness;
    bool m_hasDeliveredFinalTranscript = false;
    bool m_isAwaitingExplicitFinalTranscript = false;
    bool m_isClosedByClient = false;
    bool m_hasReportedDisconnect = false;
    QString m_latestTranscriptText;
    AssemblyAIStreamingTurnTranscript m_turns;
    std::mutex m_outboundMutex;
    std::deque<OutboundFrame> m_outbound;
    bool m_isOutboundFlushPosted = false;
    ScheduledTimer m_explicitFinalTranscriptDeadline;
    ScheduledTimer m_connectTimeout;
};
