#pragma once

#include "voice/BuddyPCM16AudioConverter.h"
#include "voice/BuddyTranscriptionProvider.h"
#include "voice/OnDeviceSpeechRecognizer.h"

#include <atomic>
#include <memory>

// One recording recognised on this computer: microphone buffers are converted to 16 kHz on the capture thread and
// decoded on the recognizer's thread; nothing leaves the machine.
class OnDeviceSpeechTranscriptionSession final : public BuddyStreamingTranscriptionSession
{
public:
    OnDeviceSpeechTranscriptionSession(std::shared_ptr<OnDeviceSpeechRecognizer> recognizer,
        BuddyTranscriptionProvider::TextCallback onTranscriptUpdate,
        BuddyTranscriptionProvider::TextCallback onFinalTranscriptReady,
        BuddyTranscriptionProvider::ErrorCallback onError);
    ~OnDeviceSpeechTranscriptionSession() override;

    double finalTranscriptFallbackDelaySeconds() const override { return 1.8; }
    void appendAudioBuffer(const QAudioBuffer &buffer) override;
    void requestFinalTranscript() override;
    void cancel() override;
    // The end was asked for while the recognizer still works through the recording (its model may still load).
    bool isCatchingUp() const override;

private:
    std::shared_ptr<OnDeviceSpeechRecognizer> m_recognizer;
    std::shared_ptr<OnDeviceSpeechRecognizer::Recognition> m_recognition;
    quint64 m_utteranceId;
    BuddyPCM16AudioConverter m_audioPCM16Converter { 16000 };
    std::atomic<bool> m_hasRequestedFinalTranscript { false };
    std::atomic<bool> m_isCancelled { false };
};
