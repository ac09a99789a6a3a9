#include "voice/OnDeviceSpeechRecognizer.h"

#include "core/Log.h"

#include <atomic>

namespace {

// A partial result every this many buffers (about 0.2 s of audio) keeps the running text fresh cheaply.
constexpr int kBuffersPerPartialResult = 8;

const QString kNotAvailable = QStringLiteral("dictation is not available on this computer.");

// The recognizer's result handler: the running text, then the final text once.
void handleRecognitionResult(OnDeviceSpeechRecognizer::Recognition &recognition, const QString &text, bool isFinal)
{
    recognition.latestRecognizedText = text;
    recognition.onTranscriptUpdate(text);
    if (isFinal && !recognition.hasDeliveredFinalTranscript) {
        recognition.hasDeliveredFinalTranscript = true;
        recognition.onFinalTranscriptReady(recognition.latestRecognizedText);
    }
}

// An error after the release with something heard becomes the final text instead.
void handleRecognitionError(OnDeviceSpeechRecognizer::Recognition &recognition, const BuddyTranscriptionError &error)
{
    if (recognition.hasRequestedFinalTranscript && !recognition.latestRecognizedText.trimmed().isEmpty()) {
        if (!recognition.hasDeliveredFinalTranscript) {
            recognition.hasDeliveredFinalTranscript = true;
            recognition.onFinalTranscriptReady(recognition.latestRecognizedText);
        }
        return;
    }
    recognition.onError(error);
}

} // namespace

class OnDeviceSpeechRecognitionWorker : public QObject
{
public:
    explicit OnDeviceSpeechRecognitionWorker(PocketSphinxDecoder::Model model)
        : m_model(std::move(model))
    {
    }

    void begin(quint64 id, std::weak_ptr<OnDeviceSpeechRecognizer::Recognition> recognition)
    {
        if (!m_decoder.isLoaded() && !m_loadFailed) {
            m_loadFailed = !m_decoder.load(m_model);
            if (m_loadFailed) {
                Log::error(QStringLiteral("🎙️ Transcription: the on-device speech model could not be loaded"));
            }
        }
        m_currentId = id;
        m_recognition = std::move(recognition);
        m_buffersSincePartial = 0;
        m_lastPartial.clear();
        if (m_loadFailed || !m_decoder.startUtterance()) {
            fail();
        }
    }

    void process(quint64 id, const QByteArray &pcm16)
    {
        if (id != m_currentId || !m_decoder.isInUtterance()) {
            return;
        }
        if (!m_decoder.process(pcm16)) {
            fail();
            return;
        }
        if (++m_buffersSincePartial < kBuffersPerPartialResult) {
            return;
        }
        m_buffersSincePartial = 0;
        const QString partial = m_decoder.hypothesis();
        if (partial == m_lastPartial) {
            return;
        }
        m_lastPartial = partial;
        if (const auto recognition = m_recognition.lock()) {
            handleRecognitionResult(*recognition, partial, false);
        }
    }

    void finish(quint64 id)
    {
        if (id != m_currentId) {
            return;
        }
        const auto recognition = m_recognition.lock();
        if (recognition) {
            recognition->hasRequestedFinalTranscript = true;
        }
        if (!m_decoder.isInUtterance()) {
            return; // already failed
        }
        const std::optional<QString> text = m_decoder.endUtterance();
        m_currentId = 0;
        if (!recognition) {
            return;
        }
        if (!text) {
            handleRecognitionError(*recognition, BuddyTranscriptionError(kNotAvailable));
            return;
        }
        handleRecognitionResult(*recognition, *text, true);
    }

    void cancel(quint64 id)
    {
        if (id != m_currentId) {
            return;
        }
        m_decoder.endUtterance();
        m_currentId = 0;
        m_recognition.reset();
    }

private:
    void fail()
    {
        m_decoder.endUtterance();
        if (const auto recognition = m_recognition.lock()) {
            handleRecognitionError(*recognition, BuddyTranscriptionError(kNotAvailable));
        }
        m_currentId = 0;
    }

    PocketSphinxDecoder::Model m_model;
    PocketSphinxDecoder m_decoder;
    bool m_loadFailed = false;
    quint64 m_currentId = 0;
    std::weak_ptr<OnDeviceSpeechRecognizer::Recognition> m_recognition;
    int m_buffersSincePartial = 0;
    QString m_lastPartial;
};

OnDeviceSpeechRecognizer::OnDeviceSpeechRecognizer(PocketSphinxDecoder::Model model)
    : m_worker(new OnDeviceSpeechRecognitionWorker(std::move(model)))
{
    m_thread.setObjectName(QStringLiteral("pemo-speech-decoder"));
    m_worker->moveToThread(&m_thread);
    m_thread.start(QThread::LowPriority);
}

OnDeviceSpeechRecognizer::~OnDeviceSpeechRecognizer()
{
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void OnDeviceSpeechRecognizer::beginUtterance(quint64 id, std::weak_ptr<Recognition> recognition)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, id, recognition] { worker->begin(id, recognition); }, Qt::QueuedConnection);
}

void OnDeviceSpeechRecognizer::process(quint64 id, QByteArray pcm16)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, id, pcm = std::move(pcm16)] { worker->process(id, pcm); }, Qt::QueuedConnection);
}

void OnDeviceSpeechRecognizer::finishUtterance(quint64 id)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, id] { worker->finish(id); }, Qt::QueuedConnection);
}

void OnDeviceSpeechRecognizer::cancelUtterance(quint64 id)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, id] { worker->cancel(id); }, Qt::QueuedConnection);
}

quint64 OnDeviceSpeechRecognizer::nextUtteranceId()
{
    static std::atomic<quint64> counter { 0 };
    return ++counter;
}
