#pragma once

#include "core/Scheduler.h"
#include "voice/BuddyTranscriptionProvider.h"

#include <QObject>
#include <QUrl>

class TranscriptionKeyStore;

// The upload speech-to-text back end: each recording is sent whole, as a WAV file, to the transcription service
// when the shortcut is let go (OpenAIAudioTranscriptionSession). Its settings are fixed when it is created; the
// dictation manager makes a new one when the assistant language changes. Main thread.
class OpenAIAudioTranscriptionProvider final
    : public QObject
    , public BuddyTranscriptionProvider
{
    Q_OBJECT

public:
    static QUrl defaultServiceEndpoint() { return QUrl(QStringLiteral("https://api.openai.com")); }

    // `apiKey` absent leaves the provider unconfigured: every start is refused.
    OpenAIAudioTranscriptionProvider(Scheduler &scheduler, std::optional<QString> apiKey,
        QUrl serviceEndpoint = defaultServiceEndpoint(), QObject *parent = nullptr);

    // The key from the secret store, or, only when the store has none, the bundle's "OpenAIAPIKey".
    static std::optional<QString> configuredAPIKey(const TranscriptionKeyStore *keyStore);

    QString displayName() const override { return QStringLiteral("OpenAI"); }
    bool requiresSpeechRecognitionPermission() const override { return false; }
    bool isConfigured() const override { return m_apiKey.has_value(); }
    std::optional<QString> unavailableExplanation() const override;

    const std::optional<QString> &apiKey() const { return m_apiKey; }
    const QString &modelName() const { return m_modelName; }
    const QString &transcriptionLanguageCode() const { return m_transcriptionLanguageCode; }

    QCoro::Task<std::shared_ptr<BuddyStreamingTranscriptionSession>> startStreamingSession(QStringList keyterms,
        TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady, ErrorCallback onError,
        CancelToken cancelToken) override;

private:
    Scheduler &m_scheduler;
    std::optional<QString> m_apiKey;
    QString m_modelName;
    QString m_transcriptionLanguageCode;
    QUrl m_serviceEndpoint;
};
