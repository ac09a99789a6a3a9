#pragma once

#include "voice/BuddyTranscriptionProvider.h"
#include "voice/PocketSphinxDecoder.h"

#include <QObject>
#include <QThread>

#include <memory>

class OnDeviceSpeechRecognitionWorker;

// The decoding thread of the on-device provider. It loads the model once, on the first recording, and decodes the
// utterance of one session at a time; every job is posted to it, so neither the capture thread nor the main thread
// ever waits for recognition. Results reach the session's callbacks on this thread.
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
    };

    explicit OnDeviceSpeechRecognizer(PocketSphinxDecoder::Model model);
    ~OnDeviceSpeechRecognizer();
    OnDeviceSpeechRecognizer(const OnDeviceSpeechRecognizer &) = delete;
    OnDeviceSpeechRecognizer &operator=(const OnDeviceSpeechRecognizer &) = delete;

    // Any thread. `id` names the utterance; jobs of an utterance that is no longer current are dropped.
    void beginUtterance(quint64 id, std::weak_ptr<Recognition> recognition);
    void process(quint64 id, QByteArray pcm16);
    void finishUtterance(quint64 id);
    void cancelUtterance(quint64 id);

    static quint64 nextUtteranceId();

private:
    QThread m_thread;
    OnDeviceSpeechRecognitionWorker *m_worker = nullptr;
};
