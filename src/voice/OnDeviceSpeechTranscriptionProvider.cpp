#include "voice/OnDeviceSpeechTranscriptionProvider.h"

#include "app/AppBundleConfiguration.h"

#include <QLocale>

namespace {

const QString kNotAvailable = QStringLiteral("dictation is not available on this computer.");

// The languages for which a model is installed.
bool hasModelFor(const QString &localeIdentifier)
{
    return QLocale(localeIdentifier).language() == QLocale::English;
}

QLocale::Language languageOf(AssistantLanguageOption language)
{
    return language == AssistantLanguageOption::english ? QLocale::English : QLocale::Spanish;
}

} // namespace

OnDeviceSpeechTranscriptionSession::OnDeviceSpeechTranscriptionSession(
    std::shared_ptr<OnDeviceSpeechRecognizer> recognizer, BuddyTranscriptionProvider::TextCallback onTranscriptUpdate,
    BuddyTranscriptionProvider::TextCallback onFinalTranscriptReady, BuddyTranscriptionProvider::ErrorCallback onError)
    : m_recognizer(std::move(recognizer))
    , m_recognition(std::make_shared<OnDeviceSpeechRecognizer::Recognition>())
    , m_utteranceId(OnDeviceSpeechRecognizer::nextUtteranceId())
{
    m_recognition->onTranscriptUpdate = std::move(onTranscriptUpdate);
    m_recognition->onFinalTranscriptReady = std::move(onFinalTranscriptReady);
    m_recognition->onError = std::move(onError);
    m_recognizer->beginUtterance(m_utteranceId, m_recognition);
}

OnDeviceSpeechTranscriptionSession::~OnDeviceSpeechTranscriptionSession()
{
    cancel();
}

void OnDeviceSpeechTranscriptionSession::appendAudioBuffer(const QAudioBuffer &buffer)
{
    if (m_hasRequestedFinalTranscript.load() || m_isCancelled.load()) {
        return;
    }
    std::optional<QByteArray> pcm = m_audioPCM16Converter.convertToPCM16Data(buffer);
    if (pcm) {
        m_recognizer->process(m_utteranceId, std::move(*pcm));
    }
}

void OnDeviceSpeechTranscriptionSession::requestFinalTranscript()
{
    if (m_hasRequestedFinalTranscript.exchange(true) || m_isCancelled.load()) {
        return;
    }
    m_recognizer->finishUtterance(m_utteranceId);
}

void OnDeviceSpeechTranscriptionSession::cancel()
{
    if (m_isCancelled.exchange(true)) {
        return;
    }
    m_recognizer->cancelUtterance(m_utteranceId);
}

OnDeviceSpeechTranscriptionProvider::OnDeviceSpeechTranscriptionProvider(PocketSphinxDecoder::Model model, QObject *parent)
    : QObject(parent)
    , m_model(std::move(model))
{
}

std::optional<QString> OnDeviceSpeechTranscriptionProvider::preferredRecognizerLocale(
    AssistantLanguageOption language, const QStringList &localeIdentifiers, const QString &systemLocale)
{
    const QLocale::Language wanted = languageOf(language);
    for (const QString &identifier : localeIdentifiers + QStringList { systemLocale }) {
        if (QLocale(identifier).language() == wanted && hasModelFor(identifier)) {
            return identifier;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::shared_ptr<BuddyStreamingTranscriptionSession>>
OnDeviceSpeechTranscriptionProvider::startStreamingSession(QStringList, TextCallback onTranscriptUpdate,
    TextCallback onFinalTranscriptReady, ErrorCallback onError, CancelToken cancelToken)
{
    // Vocabulary hints are not used: the recognizer has no way to take them.
    const auto locale = preferredRecognizerLocale(AppBundleConfiguration::selectedAssistantLanguageOption(),
        AppBundleConfiguration::transcriptionLocaleIdentifiers(), QLocale::system().name());
    if (!locale || !m_model.isInstalled()) {
        throw BuddyTranscriptionError(kNotAvailable);
    }
    if (cancelToken.isCancelled()) {
        throw BuddyTranscriptionError::cancelled();
    }
    if (!m_recognizer) {
        m_recognizer = std::make_shared<OnDeviceSpeechRecognizer>(m_model);
    }
    co_return std::make_shared<OnDeviceSpeechTranscriptionSession>(m_recognizer, std::move(onTranscriptUpdate),
        std::move(onFinalTranscriptReady), std::move(onError));
}
