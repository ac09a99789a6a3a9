#pragma once

#include "core/Scheduler.h"
#include "services/WorkerRequestHeadersProvider.h"
#include "voice/BuddyTranscriptionProvider.h"
#include "voice/VoiceInputNotice.h"

#include <QObject>
#include <QUrl>

// The default speech-to-text back end: for each recording a temporary token from the backend ("/transcribe-token"),
// then a WebSocket on the streaming transcription service (AssemblyAIStreamingTranscriptionSession). Main thread.
class AssemblyAIStreamingTranscriptionProvider final
    : public QObject
    , public BuddyTranscriptionProvider
{
    Q_OBJECT

public:
    // The streaming service's address (scheme, host, port); the path and query are fixed by the protocol.
    static QUrl defaultStreamingEndpoint() { return QUrl(QStringLiteral("wss://streaming.assemblyai.com")); }
    // The bundle's "StreamingTranscriptionURL" when it is a wss:// address (ws:// only for a loopback host, as a
    // local stand-in service uses), the default otherwise. A value that cannot be used is logged, never echoed: it
    // may carry credentials.
    static QUrl configuredStreamingEndpoint();
    static constexpr std::chrono::milliseconds tokenRequestTimeout { 60000 };

    AssemblyAIStreamingTranscriptionProvider(Scheduler &scheduler,
        WorkerRequestHeadersProvider workerRequestHeadersProvider = deviceWorkerRequestHeadersProvider(),
        QUrl streamingEndpoint = defaultStreamingEndpoint(), QObject *parent = nullptr);

    QString displayName() const override { return QStringLiteral("AssemblyAI"); }
    bool requiresSpeechRecognitionPermission() const override { return false; }
    bool isConfigured() const override { return true; }
    std::optional<QString> unavailableExplanation() const override { return std::nullopt; }

    void prepareForRecording() override;
    QCoro::Task<std::shared_ptr<BuddyStreamingTranscriptionSession>> startStreamingSession(QStringList keyterms,
        TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady, ErrorCallback onError,
        CancelToken cancelToken) override;

    // POST "/transcribe-token" with the provider's headers; the token of a 2xx JSON reply.
    QCoro::Task<QString> fetchTemporaryToken(CancelToken cancelToken);

    // Chosen in place of a back end that cannot run (the upload service without its key): a start that fails is told
    // as `notice`, which names what the user set up and how to mend it, rather than as this service's failure.
    void setStandingInFor(VoiceInputNotice notice) { m_standingInFor = std::move(notice); }

private:
    QCoro::Task<std::shared_ptr<BuddyStreamingTranscriptionSession>> openSession(QStringList keyterms,
        TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady, ErrorCallback onError,
        CancelToken cancelToken);

    Scheduler &m_scheduler;
    WorkerRequestHeadersProvider m_workerRequestHeadersProvider;
    QUrl m_streamingEndpoint;
    std::optional<VoiceInputNotice> m_standingInFor;
};
