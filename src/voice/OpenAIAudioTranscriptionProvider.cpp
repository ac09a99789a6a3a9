/*
 * Fixes the upload provider's settings when it is built: the key, a model name taken from the
 * bundle or a default, and a language code from the current assistant language. Each start becomes
 * a new upload session that carries them. Without a key, every start throws, and
 * unavailableExplanation returns the same text.
 */
#include "voice/OpenAIAudioTranscriptionProvider.h"

#include "platform/TranscriptionKeyStore.h"
#include "services/AppBundleConfiguration.h"
#include "voice/OpenAIAudioTranscriptionSession.h"

namespace {

const QString kNotConfigured
    = QStringLiteral("OpenAI transcription is not configured. Add OpenAIAPIKey to Info.plist.");

} // namespace

OpenAIAudioTranscriptionProvider::OpenAIAudioTranscriptionProvider(
    Scheduler &scheduler, std::optional<QString> apiKey, QUrl serviceEndpoint, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_apiKey(std::move(apiKey))
    , m_modelName(AppBundleConfiguration::infoPlistString(QStringLiteral("OpenAITranscriptionModel"))
                      .value_or(QStringLiteral("gpt-4o-transcribe")))
    , m_transcriptionLanguageCode(
          AppBundleConfiguration::selectedAssistantLanguageOption() == AssistantLanguageOption::english
              ? QStringLiteral("en")
              : QStringLiteral("es"))
    , m_serviceEndpoint(std::move(serviceEndpoint))
{
    // A key of only whitespace counts as none, so isConfigured is false and the not-configured
    // text is reported.
    if (m_apiKey && m_apiKey->trimmed().isEmpty()) {
        m_apiKey.reset();
    }
}

std::optional<QString> OpenAIAudioTranscriptionProvider::configuredAPIKey(const TranscriptionKeyStore *keyStore)
{
    // A null store is allowed and goes straight to the bundle value; a stored key wins even over a
    // bundle key.
    if (keyStore) {
        if (auto stored = keyStore->openAIAPIKey()) {
            return stored;
        }
    }
    return AppBundleConfiguration::infoPlistString(QStringLiteral("OpenAIAPIKey"));
}

std::optional<QString> OpenAIAudioTranscriptionProvider::unavailableExplanation() const
{
    return m_apiKey ? std::nullopt : std::optional(kNotConfigured);
}

QCoro::Task<std::shared_ptr<BuddyStreamingTranscriptionSession>>
OpenAIAudioTranscriptionProvider::startStreamingSession(QStringList keyterms, TextCallback onTranscriptUpdate,
    TextCallback onFinalTranscriptReady, ErrorCallback onError, CancelToken cancelToken)
{
    // The key is checked before the cancel token, so an unconfigured provider reports the missing
    // key even for a start that was already cancelled.
    if (!m_apiKey) {
        throw BuddyTranscriptionError(kNotConfigured, VoiceInputNotice::uploadKeyMissing());
    }
    if (cancelToken.isCancelled()) {
        throw BuddyTranscriptionError::cancelled();
    }
    co_return OpenAIAudioTranscriptionSession::create(m_scheduler, m_serviceEndpoint, *m_apiKey, m_modelName,
        m_transcriptionLanguageCode, std::move(keyterms), std::move(onTranscriptUpdate),
        std::move(onFinalTranscriptReady), std::move(onError));
}
