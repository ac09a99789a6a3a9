/*
 * Binds one recording to a shared recognizer. The constructor registers a new Recognition that
 * holds the three callbacks under a fresh utterance id. Each buffer is converted to 16 kHz PCM and
 * passed on under that id. The end request and the cancel are each forwarded at most once through
 * atomic flags. The destructor cancels, so a dropped session stops its utterance. Audio that
 * arrives after either flag is set is ignored.
 */
#include "voice/OnDeviceSpeechTranscriptionSession.h"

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
    // The callbacks are filled in before the Recognition is registered, so the recognizer never
    // holds it without them.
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
    // The exchange makes a second cancel, including the one the destructor runs, a no-op.
    if (m_isCancelled.exchange(true)) {
        return;
    }
    m_recognizer->cancelUtterance(m_utteranceId);
}

bool OnDeviceSpeechTranscriptionSession::isCatchingUp() const
{
    // True from the end request until the recognizer marks the Recognition ended; a cancel makes
    // it false at once.
    return m_hasRequestedFinalTranscript.load() && !m_isCancelled.load() && !m_recognition->hasEnded.load();
}
