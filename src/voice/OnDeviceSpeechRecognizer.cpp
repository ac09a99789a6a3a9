#include "voice/OnDeviceSpeechRecognizer.h"

#include "core/Log.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <malloc.h>
#include <mutex>
#include <thread>

namespace {

// A partial result every this many buffers (about 0.2 s of audio) keeps the running text fresh cheaply.
constexpr int kBuffersPerPartialResult = 8;

// The recognizer's result handler: the running text, then the final text once.
void handleRecognitionResult(OnDeviceSpeechRecognizer::Recognition &recognition, const QString &text, bool isFinal)
{
    recognition.latestRecognizedText = text;
    recognition.onTranscriptUpdate(text);
    if (isFinal && !recognition.hasDeliveredFinalTranscript) {
        recognition.hasDeliveredFinalTranscript = true;
        recognition.hasEnded = true;
        recognition.onFinalTranscriptReady(recognition.latestRecognizedText);
    }
}

// An error after the release with something heard becomes the final text instead.
void handleRecognitionError(OnDeviceSpeechRecognizer::Recognition &recognition, const BuddyTranscriptionError &error)
{
    recognition.hasEnded = true;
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

// Lives on the decoding thread; everything in it is touched there only.
class OnDeviceSpeechRecognizer::Worker
{
public:
    Worker(PocketSphinxDecoder::Model model, ModelRetention retention, std::atomic<bool> &isLoaded)
        : m_model(std::move(model))
        , m_retention(retention)
        , m_isLoaded(isLoaded)
    {
    }

    bool load()
    {
        if (!m_decoder.isLoaded()) {
            if (!m_decoder.load(m_model)) {
                Log::error(QStringLiteral("🎙️ Transcription: the on-device speech model could not be loaded"));
                return false;
            }
            m_isLoaded = true;
        }
        return true;
    }

    void release()
    {
        if (unload()) {
            Log::info(QStringLiteral("🎙️ Transcription: on-device speech model released after a quiet period"));
        }
    }

    void begin(quint64 id, std::weak_ptr<Recognition> recognition)
    {
        const bool loaded = load();
        m_currentId = id;
        m_recognition = std::move(recognition);
        m_buffersSincePartial = 0;
        m_lastPartial.clear();
        if (!loaded || !m_decoder.startUtterance()) {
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
        m_recognition.reset();
        if (recognition) {
            if (text) {
                handleRecognitionResult(*recognition, *text, true);
            } else {
                handleRecognitionError(*recognition, BuddyTranscriptionError(VoiceInputNotice::onDeviceNotAvailable()));
            }
        }
        utteranceEnded();
    }

    void cancel(quint64 id)
    {
        if (id != m_currentId) {
            return;
        }
        m_decoder.endUtterance();
        m_currentId = 0;
        m_recognition.reset();
        utteranceEnded();
    }

private:
    void fail()
    {
        m_decoder.endUtterance();
        if (const auto recognition = m_recognition.lock()) {
            handleRecognitionError(*recognition, BuddyTranscriptionError(VoiceInputNotice::onDeviceNotAvailable()));
        }
        m_currentId = 0;
        m_recognition.reset();
        utteranceEnded();
    }

    // After the answer (or its absence) went out, so the release never delays it.
    void utteranceEnded()
    {
        if (m_retention == ModelRetention::forOneUtterance) {
            unload();
        }
    }

    // False when there was nothing to free or an utterance still needs the model.
    bool unload()
    {
        if (m_currentId != 0 || !m_decoder.isLoaded()) {
            return false;
        }
        m_decoder.unload();
        m_isLoaded = false;
        // The model is tens of thousands of small blocks in this thread's own malloc arena, which free() hardly
        // ever shrinks; give its freed pages back to the system.
        malloc_trim(0);
        return true;
    }

    const PocketSphinxDecoder::Model m_model;
    const ModelRetention m_retention;
    std::atomic<bool> &m_isLoaded;
    PocketSphinxDecoder m_decoder;
    quint64 m_currentId = 0;
    std::weak_ptr<OnDeviceSpeechRecognizer::Recognition> m_recognition;
    int m_buffersSincePartial = 0;
    QString m_lastPartial;
};

struct OnDeviceSpeechRecognizer::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void(Worker &)>> jobs;
    bool stopping = false;
    std::atomic<bool> isModelLoaded { false };

    // The decoding thread: runs jobs in order until stopped.
    static void run(const std::shared_ptr<Queue> &queue, PocketSphinxDecoder::Model model, ModelRetention retention)
    {
        Worker worker(std::move(model), retention, queue->isModelLoaded);
        std::unique_lock lock(queue->mutex);
        while (true) {
            queue->wake.wait(lock, [&queue] { return queue->stopping || !queue->jobs.empty(); });
            if (queue->stopping) {
                return;
            }
            std::function<void(Worker &)> job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            lock.unlock();
            job(worker);
            lock.lock();
        }
    }
};

OnDeviceSpeechRecognizer::OnDeviceSpeechRecognizer(PocketSphinxDecoder::Model model, ModelRetention retention)
    : m_model(std::move(model))
    , m_queue(std::make_shared<Queue>())
{
    // The model is tens of thousands of small blocks, allocated at each recording and freed after each answer.
    // Had this thread the main thread's heap, every allocation of the main thread would wait for the heap's lock
    // behind those, tens of milliseconds at a time, while the turn paints and captures. A thread's first allocation
    // gives it a heap of its own while the process has fewer heaps than main() allows, and one of the existing ones,
    // in turn, after that: so this thread allocates at once, and the recognizer is handed on only once it has. The
    // heap stays this thread's for its life; threads made later may be handed it too (see main()).
    std::promise<void> heapTaken;
    std::future<void> takingHeap = heapTaken.get_future();
    std::thread thread([queue = m_queue, model = m_model, retention, heapTaken = std::move(heapTaken)]() mutable {
        pthread_setname_np(pthread_self(), "pemo-speech");
        void *volatile first = std::malloc(1);
        std::free(first);
        heapTaken.set_value();
        Queue::run(queue, model, retention);
    });
    thread.detach();
    takingHeap.wait();
}

OnDeviceSpeechRecognizer::~OnDeviceSpeechRecognizer()
{
    // Whatever is still queued belongs to sessions that are gone. The thread ends after its current job.
    const std::lock_guard lock(m_queue->mutex);
    m_queue->stopping = true;
    m_queue->jobs.clear();
    m_queue->wake.notify_one();
}

void OnDeviceSpeechRecognizer::post(std::function<void(Worker &)> job)
{
    const std::lock_guard lock(m_queue->mutex);
    m_queue->jobs.push_back(std::move(job));
    m_queue->wake.notify_one();
}

void OnDeviceSpeechRecognizer::beginUtterance(quint64 id, std::weak_ptr<Recognition> recognition)
{
    post([id, recognition = std::move(recognition)](Worker &worker) { worker.begin(id, recognition); });
}

void OnDeviceSpeechRecognizer::process(quint64 id, QByteArray pcm16)
{
    post([id, pcm = std::move(pcm16)](Worker &worker) { worker.process(id, pcm); });
}

void OnDeviceSpeechRecognizer::finishUtterance(quint64 id)
{
    post([id](Worker &worker) { worker.finish(id); });
}

void OnDeviceSpeechRecognizer::cancelUtterance(quint64 id)
{
    post([id](Worker &worker) { worker.cancel(id); });
}

void OnDeviceSpeechRecognizer::openLibraries()
{
    post([](Worker &) { (void)PocketSphinxDecoder::openLibraries(); });
}

void OnDeviceSpeechRecognizer::prepare()
{
    post([](Worker &worker) { worker.load(); });
}

void OnDeviceSpeechRecognizer::releaseModel()
{
    post([](Worker &worker) { worker.release(); });
}

bool OnDeviceSpeechRecognizer::isModelLoaded() const
{
    return m_queue->isModelLoaded.load();
}

quint64 OnDeviceSpeechRecognizer::nextUtteranceId()
{
    static std::atomic<quint64> counter { 0 };
    return ++counter;
}
