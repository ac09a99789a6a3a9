#pragma once

#include "core/CancelToken.h"
#include "core/Scheduler.h"
#include "voice/BuddyPCM16AudioConverter.h"
#include "voice/BuddyTranscriptionProvider.h"

#include <QObject>
#include <QUrl>

#include <memory>
#include <mutex>

// One recording for the upload transcription service: 16 kHz PCM is collected while the shortcut is held, and at
// the release the whole recording goes up once as a WAV file; the reply's text is the final transcript. No
// running transcripts before the end. The buffer is filled on the capture thread under a lock; everything else,
// the request and the callbacks run on the main thread.
class OpenAIAudioTranscriptionSession final
    : public QObject
    , public BuddyStreamingTranscriptionSession
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds requestTimeout { 60000 };

    static std::shared_ptr<OpenAIAudioTranscriptionSession> create(Scheduler &scheduler, QUrl serviceEndpoint,
        QString apiKey, QString modelName, QString transcriptionLanguageCode, QStringList keyterms,
        BuddyTranscriptionProvider::TextCallback onTranscriptUpdate,
        BuddyTranscriptionProvider::TextCallback onFinalTranscriptReady,
        BuddyTranscriptionProvider::ErrorCallback onError);
    ~OpenAIAudioTranscriptionSession() override;

    double finalTranscriptFallbackDelaySeconds() const override { return 8.0; }
    void appendAudioBuffer(const QAudioBuffer &buffer) override;
    void requestFinalTranscript() override;
    void cancel() override;

    // The instruction that names the recording's language and vocabulary.
    QString makeTranscriptionPrompt() const;
    // The multipart form: model, language, response_format, prompt, then the file "voice-input.wav".
    QByteArray makeMultipartBody(const QString &boundary, const QByteArray &wavData) const;
    // Sends the recording and returns the transcript; throws BuddyTranscriptionError.
    QCoro::Task<QString> uploadTranscription(QByteArray wavData, CancelToken cancelToken);

private:
    OpenAIAudioTranscriptionSession(Scheduler &scheduler, QUrl serviceEndpoint, QString apiKey, QString modelName,
        QString transcriptionLanguageCode, QStringList keyterms,
        BuddyTranscriptionProvider::TextCallback onTranscriptUpdate,
        BuddyTranscriptionProvider::TextCallback onFinalTranscriptReady,
        BuddyTranscriptionProvider::ErrorCallback onError);

    QCoro::Task<> runUpload(QByteArray pcm);
    bool isCancelled() const;
    void deliverFinalTranscript(const QString &text);

    Scheduler &m_scheduler;
    QUrl m_serviceEndpoint;
    QString m_apiKey;
    QString m_modelName;
    QString m_transcriptionLanguageCode;
    QStringList m_keyterms;
    BuddyTranscriptionProvider::TextCallback m_onTranscriptUpdate;
    BuddyTranscriptionProvider::TextCallback m_onFinalTranscriptReady;
    BuddyTranscriptionProvider::ErrorCallback m_onError;

    // Used only on the capture thread.
    BuddyPCM16AudioConverter m_audioPCM16Converter { 16000 };

    mutable std::mutex m_stateMutex;
    QByteArray m_bufferedPCM16AudioData;
    bool m_hasRequestedFinalTranscript = false;
    bool m_isCancelled = false;

    bool m_hasDeliveredFinalTranscript = false;
    CancelToken m_uploadCancel;
};
