#pragma once

#include "voice/BuddyTranscriptionProvider.h"
#include "voice/PocketSphinxDecoder.h"

#include <atomic>
#include <memory>

// The decoding thread of the on-device provider. It loads the model when a recording begins (or when asked to get
// ready), decodes the utterance of one session at a time, and frees the model when asked to after a quiet period
// or, when made so, as soon as each utterance has given its answer.
// Every job is queued to it, so neither the capture thread nor the main thread ever waits for recognition; results
// reach the session's callbacks on this thread. One recognizer serves every provider of the application, so a
// provider made anew (after a language switch) finds the model loaded. Destroying the recognizer never waits for
// its thread: a load still running finishes on its own and the thread then ends.
class OnDeviceSpeechRecognizer
{
public:
    // What a session keeps of its recognition; touched only on the decoding thread.
    struct Recognition {
        BuddyTranscriptionProvider::TextCallback onTranscriptUpdate;
        BuddyTranscriptionProvider::TextCallback onFinalTranscriptReady;
        BuddyTranscriptionProvider::ErrorCallback onError;
        QString latestRecognizedText;
        bool hasRequestedFinalTranscript = false;
        bool hasDeliveredFinalTranscript = false;
        // Set on the decoding thread once the recognition has given its last answer; read anywhere.
        std::atomic<bool> hasEnded { false };
    };

    // How long a loaded model stays. It is nearly all the memory a question takes (tens of megabytes that the
    // library keeps on the heap); freeing it after each utterance gives that back at once, and the next recording
    // loads it again while the person speaks.
    enum class ModelRetention {
        untilReleased, // until releaseModel()
        forOneUtterance, // freed as soon as an utterance is answered, cancelled or failed
    };

    explicit OnDeviceSpeechRecognizer(
        PocketSphinxDecoder::Model model, ModelRetention retention = ModelRetention::untilReleased);
    ~OnDeviceSpeechRecognizer();
    OnDeviceSpeechRecognizer(const OnDeviceSpeechRecognizer &) = delete;
    OnDeviceSpeechRecognizer &operator=(const OnDeviceSpeechRecognizer &) = delete;

    const PocketSphinxDecoder::Model &model() const { return m_model; }

    // Any thread. `id` names the utterance; jobs of an utterance that is no longer current are dropped.
    void beginUtterance(quint64 id, std::weak_ptr<Recognition> recognition);
    void process(quint64 id, QByteArray pcm16);
    void finishUtterance(quint64 id);
    void cancelUtterance(quint64 id);

    // Any thread. Opens the recogniser's libraries, and only them, on the decoding thread: what a first recording
    // would otherwise wait for at its key-down, while the microphone and the display start.
    void openLibraries();
    // Any thread. Loads the model ahead of the next recording; nothing when it is loaded.
    void prepare();
    // Any thread. Frees the model unless an utterance is being decoded; the next recording loads it again.
    void releaseModel();
    // Whether the model is in memory now.
    bool isModelLoaded() const;

    static quint64 nextUtteranceId();

private:
    class Worker;
    struct Queue;

    void post(std::function<void(Worker &)> job);

    const PocketSphinxDecoder::Model m_model;
    // Shared with the thread, which keeps it (and the decoder in it) alive until it ends.
    std::shared_ptr<Queue> m_queue;
};
