#pragma once

#include "platform/AudioCaptureEngine.h"

#include <atomic>

// A microphone that counts the frames that reach its tap: how much of what was played it has delivered, which a test
// waits for instead of for a time (the sound server hands a recording on a little after it is played).
class CountedMicrophone final : public AudioCaptureEngine
{
public:
    explicit CountedMicrophone(AudioCaptureEngine &microphone)
        : m_microphone(microphone)
    {
        connect(&microphone, &AudioCaptureEngine::captureFailed, this, &AudioCaptureEngine::captureFailed);
    }

    void installTap(qsizetype bufferFrameCount, TapBlock block) override
    {
        m_microphone.installTap(bufferFrameCount, [this, block = std::move(block)](const QAudioBuffer &buffer) {
            sampleRate = buffer.format().sampleRate();
            frames += buffer.frameCount();
            block(buffer);
        });
    }
    void removeTap() override { m_microphone.removeTap(); }
    void prepare() override { m_microphone.prepare(); }
    std::optional<QString> start() override { return m_microphone.start(); }
    void stop() override { m_microphone.stop(); }
    void drainAndStop(std::function<void()> drained) override { m_microphone.drainAndStop(std::move(drained)); }
    bool isRunning() const override { return m_microphone.isRunning(); }

    // Seconds of sound that reached the tap.
    double heardSeconds() const { return sampleRate > 0 ? double(frames.load()) / sampleRate.load() : 0; }

    std::atomic<qint64> frames { 0 };
    std::atomic<int> sampleRate { 0 };

private:
    AudioCaptureEngine &m_microphone;
};
