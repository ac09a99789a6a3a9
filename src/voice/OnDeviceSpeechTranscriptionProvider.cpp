/*
 * Adapts a shared OnDeviceSpeechRecognizer to the provider interface. A session is allowed only
 * when the chosen assistant language has an installed model. usableLocale checks this on every
 * call and gates sessions, engine preparation and model preloading. A recognizer comes either from
 * the constructor or, created on first need, from recognizer(). releaseIdleResources never creates
 * one just to release it.
 */
#include "voice/OnDeviceSpeechTranscriptionProvider.h"

#include "services/AppBundleConfiguration.h"
#include "voice/OnDeviceSpeechTranscriptionSession.h"

#include <QLocale>

namespace {

// The languages for which a model is installed.
bool hasModelFor(const QString &localeIdentifier)
{
    // Only English passes, so Spanish requests never find a locale.
    return QLocale(localeIdentifier).language() == QLocale::English;
}

QLocale::Language languageOf(AssistantLanguageOption language)
{
    // Any option other than english is treated as Spanish.
    return language == AssistantLanguageOption::english ? QLocale::English : QLocale::Spanish;
}

} // namespace

OnDeviceSpeechTranscriptionProvider::OnDeviceSpeechTranscriptionProvider(
    PocketSphinxDecoder::Model model, QObject *parent)
    : QObject(parent)
    , m_model(std::move(model))
{
}

// The model is taken from the shared recognizer so that the installed checks look at the model it
// decodes.
OnDeviceSpeechTranscriptionProvider::OnDeviceSpeechTranscriptionProvider(
    std::shared_ptr<OnDeviceSpeechRecognizer> recognizer, QObject *parent)
    : QObject(parent)
    , m_model(recognizer->model())
    , m_recognizer(std::move(recognizer))
{
}

std::optional<QString> OnDeviceSpeechTranscriptionProvider::preferredRecognizerLocale(
    AssistantLanguageOption language, const QStringList &localeIdentifiers, const QString &systemLocale)
{
    const QLocale::Language wanted = languageOf(language);
    // The system locale is tried last. Trace: english with ["es_ES","en_GB"] and system "en_US"
    // returns "en_GB".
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
    if (!usableLocale()) {
        // An installed model with no usable locale means the wrong language; otherwise the model
        // itself is missing.
        throw BuddyTranscriptionError(
            m_model.isInstalled() ? VoiceInputNotice::onDeviceEnglishOnly() : VoiceInputNotice::onDeviceNotAvailable());
    }
    if (cancelToken.isCancelled()) {
        throw BuddyTranscriptionError::cancelled();
    }
    // Called only to create the recognizer if needed, so that m_recognizer is not null when it is
    // handed to the session.
    recognizer();
    co_return std::make_shared<OnDeviceSpeechTranscriptionSession>(
        m_recognizer, std::move(onTranscriptUpdate), std::move(onFinalTranscriptReady), std::move(onError));
}

void OnDeviceSpeechTranscriptionProvider::prepareEngine()
{
    if (usableLocale()) {
        recognizer().openLibraries();
    }
}

void OnDeviceSpeechTranscriptionProvider::prepareForRecording()
{
    if (usableLocale()) {
        recognizer().prepare();
    }
}

void OnDeviceSpeechTranscriptionProvider::releaseIdleResources()
{
    // Without a recognizer there is no model to free, so none is created.
    if (m_recognizer) {
        m_recognizer->releaseModel();
    }
}

std::optional<QString> OnDeviceSpeechTranscriptionProvider::usableLocale() const
{
    const auto locale = preferredRecognizerLocale(AppBundleConfiguration::selectedAssistantLanguageOption(),
        AppBundleConfiguration::transcriptionLocaleIdentifiers(), QLocale::system().name());
    // A matching locale is still refused when the model files are not installed.
    if (!locale || !m_model.isInstalled()) {
        return std::nullopt;
    }
    return locale;
}

OnDeviceSpeechRecognizer &OnDeviceSpeechTranscriptionProvider::recognizer()
{
    if (!m_recognizer) {
        // A recognizer created here keeps the default untilReleased retention, so it keeps its
        // model until releaseIdleResources.
        m_recognizer = std::make_shared<OnDeviceSpeechRecognizer>(m_model);
    }
    return *m_recognizer;
}
