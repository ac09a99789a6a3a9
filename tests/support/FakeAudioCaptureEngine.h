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

    void installTap(qsizetype bufferFrameCount, TapBlock block) override;
    void removeTap() override;
    std::optional<QString> start() override;
    void stop() override;
    bool isRunning() const override { return m_isRunning; }

    bool hasTap() const { return bool(m_tap); }
    qsizetype tapFrameCount() const { return m_tapFrameCount; }
    int startCount = 0;
    int stopCount = 0;

    // Runs the tap for each buffer on a separate thread; false when no tap is installed.
    bool deliver(const std::vector<QAudioBuffer> &buffers);

    // A 48 kHz mono float buffer of `frames` samples, all equal to `amplitude`.
    static QAudioBuffer constantBuffer(float amplitude, int frames = 1024);
    // 16-bit PCM samples (mono, `sampleRate`) cut into buffers of 1,024 frames.
    static std::vector<QAudioBuffer> pcm16Buffers(const QByteArray &pcm, int sampleRate);

private:
    TapBlock m_tap;
    qsizetype m_tapFrameCount = 0;
    bool m_isRunning = false;
};
