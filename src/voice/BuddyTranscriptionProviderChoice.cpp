/*
 * Builds the speech-to-text provider for each dictation from the bundle's
 * "VoiceTranscriptionProvider" value, falling back to the streaming service when nothing else is
 * chosen. The constructor fixes both service endpoints and relays the key store's key changes as
 * availabilityChanged. makeTranscriptionProvider makes a fresh provider on each call, but every
 * on-device provider it makes shares one lazily created recognizer. When the upload key is
 * missing, the streaming provider carries that notice for its own errors.
 */
#include "voice/BuddyTranscriptionProviderChoice.h"

#include "core/Log.h"
#include "platform/TranscriptionKeyStore.h"
#include "services/AppBundleConfiguration.h"
#include "voice/AssemblyAIStreamingTranscriptionProvider.h"
#include "voice/OnDeviceSpeechTranscriptionProvider.h"
#include "voice/OpenAIAudioTranscriptionProvider.h"

// The endpoints are only defaults; they can be reassigned before makeTranscriptionProvider reads
// them.
BuddyTranscriptionProviderChoice::BuddyTranscriptionProviderChoice(Scheduler &scheduler,
    TranscriptionKeyStore *keyStore, WorkerRequestHeadersProvider workerRequestHeadersProvider, QObject *parent)
    : QObject(parent)
    , streamingEndpoint(AssemblyAIStreamingTranscriptionProvider::configuredStreamingEndpoint())
    , uploadEndpoint(OpenAIAudioTranscriptionProvider::defaultServiceEndpoint())
    , m_scheduler(scheduler)
    , m_keyStore(keyStore)
    , m_workerRequestHeadersProvider(std::move(workerRequestHeadersProvider))
{
    // With no key store there is nothing to watch, and no availability signal is ever sent.
    if (keyStore) {
        connect(keyStore, &TranscriptionKeyStore::openAIAPIKeyChanged, this,
            &BuddyTranscriptionProviderChoice::availabilityChanged);
    }
}

std::shared_ptr<BuddyTranscriptionProvider> BuddyTranscriptionProviderChoice::makeTranscriptionProvider() const
{
    // Lower-casing makes "OpenAI" and "openai" equal; an absent value becomes an empty string and
    // matches no branch, so it selects streaming.
    const QString preferred = AppBundleConfiguration::infoPlistString(QStringLiteral("VoiceTranscriptionProvider"))
                                  .value_or(QString())
                                  .toLower();
    std::shared_ptr<BuddyTranscriptionProvider> chosen;
    std::optional<VoiceInputNotice> standingInFor;
    if (preferred == QStringLiteral("apple")) {
        // The method is const, so the recognizer is a mutable member created on first use and
        // reused by every later on-device provider.
        if (!m_onDeviceRecognizer) {
            // The model is loaded at each key-down and freed once the question is answered.
            m_onDeviceRecognizer
                = std::make_shared<OnDeviceSpeechRecognizer>(PocketSphinxDecoder::Model::installedEnglish(),
                    OnDeviceSpeechRecognizer::ModelRetention::forOneUtterance);
        }
        chosen = std::make_shared<OnDeviceSpeechTranscriptionProvider>(m_onDeviceRecognizer);
    } else if (preferred == QStringLiteral("openai")) {
        // The key store is held through a QPointer, so data() is null once the store is gone.
        const std::optional<QString> key = OpenAIAudioTranscriptionProvider::configuredAPIKey(m_keyStore.data());
        if (key) {
            chosen = std::make_shared<OpenAIAudioTranscriptionProvider>(m_scheduler, key, uploadEndpoint);
        } else {
            Log::warning(QStringLiteral("⚠️ Transcription: OpenAI preferred but not configured, falling back"));
            Log::warning(QStringLiteral("⚠️ Transcription: using AssemblyAI as fallback"));
            standingInFor = VoiceInputNotice::uploadKeyMissing();
        }
    }
    // Reached for any other name, an empty value or a missing upload key.
    if (!chosen) {
        auto streaming = std::make_shared<AssemblyAIStreamingTranscriptionProvider>(
            m_scheduler, m_workerRequestHeadersProvider, streamingEndpoint);
        if (standingInFor) {
            // Should it fail too, the key the user left out is what they can mend.
            streaming->setStandingInFor(*standingInFor);
        }
        chosen = std::move(streaming);
    }
    Log::info(QStringLiteral("🎙️ Transcription: using ") + chosen->displayName());
    return chosen;
}
