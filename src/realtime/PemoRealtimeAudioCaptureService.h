#pragma once

#include "platform/AudioCaptureEngine.h"
#include "voice/BuddyPCM16AudioConverter.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

// What a microphone capture for the realtime session needs: its own capture engine, a converter to the session's
// 16-bit PCM at 24 kHz, and the chunk and level handlers. Nothing starts a realtime capture yet (no message would
// carry its audio), so it stays idle; stopping returns it to that state. Created without touching any device.
// Main thread.
class PemoRealtimeAudioCaptureService : public QObject
{
    Q_OBJECT

public:
    static constexpr double sampleRate = 24000;

    // `engine` may be absent (no microphone to use); stopping is then all there is to do.
    explicit PemoRealtimeAudioCaptureService(
        std::unique_ptr<AudioCaptureEngine> engine = nullptr, QObject *parent = nullptr);
    ~PemoRealtimeAudioCaptureService() override;

    // Would receive converted PCM chunks and input levels; assigned by whoever starts a capture.
    std::function<void(const QByteArray &pcm)> audioChunkHandler;
    std::function<void(double level)> audioPowerLevelHandler;

    bool isCapturing() const { return m_isCapturing; }
    AudioCaptureEngine *audioEngine() const { return m_audioEngine.get(); }
    const BuddyPCM16AudioConverter &audioPCM16Converter() const { return m_audioPCM16Converter; }

    // Removes the engine's tap, stops the engine when it runs, drops both handlers. Harmless when idle.
    void stopCapture();

private:
    std::unique_ptr<AudioCaptureEngine> m_audioEngine;
    BuddyPCM16AudioConverter m_audioPCM16Converter { sampleRate };
    bool m_isCapturing = false;
};
