#pragma once

#include "platform/AudioCaptureEngine.h"

#include <QAudioFormat>
#include <QThread>

#include <mutex>

class QtAudioCaptureWorker;

// The microphone through QAudioSource (PulseAudio or PipeWire underneath). The source lives on a thread of its own,
// created at the first start; device bytes are cut into buffers of exactly the tap's frame count there and handed
// to the tap on that thread, so the main thread never waits for audio. Start and stop wait for the capture thread
// only while the stream is opened or closed.
class QtAudioCaptureEngine final : public AudioCaptureEngine
{
    Q_OBJECT

public:
    explicit QtAudioCaptureEngine(QObject *parent = nullptr);
    ~QtAudioCaptureEngine() override;

    void installTap(qsizetype bufferFrameCount, TapBlock block) override;
    void removeTap() override;
    std::optional<QString> start() override;
    void stop() override;
    bool isRunning() const override { return m_isRunning; }

    // The format of the running stream (invalid when stopped).
    QAudioFormat captureFormat() const;

private:
    friend class QtAudioCaptureWorker;
    // Capture thread: passes one whole buffer to the tap, if any.
    void deliver(const QByteArray &bytes, const QAudioFormat &format);
    qsizetype tapFrameCount() const;

    QThread m_thread;
    QtAudioCaptureWorker *m_worker = nullptr;
    bool m_isRunning = false;

    // Held while the tap runs, so removeTap() can wait for a running call to end.
    mutable std::mutex m_tapMutex;
    TapBlock m_tap;
    qsizetype m_tapFrameCount = 1024;
};
