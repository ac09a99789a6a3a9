#pragma once

#include "platform/AudioCaptureEngine.h"

#include <QAudioFormat>

#include <vector>

// A microphone whose buffers the test scripts. deliver() runs the tap on a thread of its own, as the real capture
// thread would, and returns when every buffer was handled.
class FakeAudioCaptureEngine final : public AudioCaptureEngine
{
    Q_OBJECT

public:
    using AudioCaptureEngine::AudioCaptureEngine;

    std::optional<QString> startError; // returned by start() while set
    // What the device still holds when a drain begins: delivered to the tap (on the capture thread) before the
    // drain ends. With `holdDrains`, a drain waits for finishDrain().
    std::vector<QAudioBuffer> heldAtDrain;
    bool holdDrains = false;

    void installTap(qsizetype bufferFrameCount, TapBlock block) override;
    void removeTap() override;
    std::optional<QString> start() override;
    void stop() override;
    void drainAndStop(std::function<void()> drained) override;
    bool isRunning() const override { return m_isRunning; }
    // Ends a held drain.
    void finishDrain();
    bool isDraining() const { return bool(m_drained); }

    bool hasTap() const { return bool(m_tap); }
    qsizetype tapFrameCount() const { return m_tapFrameCount; }
    int startCount = 0;
    int stopCount = 0;
    int drainCount = 0;

    // Runs the tap for each buffer on a separate thread; false when no tap is installed.
    bool deliver(const std::vector<QAudioBuffer> &buffers);

    // A 48 kHz mono float buffer of `frames` samples, all equal to `amplitude`.
    static QAudioBuffer constantBuffer(float amplitude, int frames = 1024);
    // 16-bit PCM samples (mono, `sampleRate`) cut into buffers of 1,024 frames.
    static std::vector<QAudioBuffer> pcm16Buffers(const QByteArray &pcm, int sampleRate);

private:
    std::function<void()> m_drained;
    TapBlock m_tap;
    qsizetype m_tapFrameCount = 0;
    bool m_isRunning = false;
};
