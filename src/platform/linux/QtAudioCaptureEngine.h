#pragma once

#include "core/Scheduler.h"
#include "platform/AudioCaptureEngine.h"

#include <QAudioFormat>
#include <QThread>

#include <mutex>
#include <vector>

class QtAudioCaptureWorker;

// The microphone through QAudioSource (PulseAudio or PipeWire underneath). The source lives on a thread of its own,
// created at the first start; device bytes are cut into buffers of exactly the tap's frame count there and handed
// to the tap on that thread, so the main thread never waits for audio. The device buffers one tap's worth, so the
// first audio arrives as soon as the device has it. The stream opens on the capture thread without the main thread
// waiting; a stop waits for the capture thread while the stream is closed; a drain keeps the stream open until the
// device has handed over what it recorded before the drain began (one buffer's time, bounded by drainLimit on the
// scheduler).
class QtAudioCaptureEngine final : public AudioCaptureEngine
{
    Q_OBJECT

public:
    explicit QtAudioCaptureEngine(Scheduler &scheduler = Scheduler::system(), QObject *parent = nullptr);
    ~QtAudioCaptureEngine() override;

    void installTap(qsizetype bufferFrameCount, TapBlock block) override;
    void prepare() override;
    void removeTap() override;
    std::optional<QString> start() override;
    void stop() override;
    void drainAndStop(std::function<void()> drained) override;
    bool isRunning() const override { return m_isRunning; }

    // The longest a drain keeps the stream open.
    static constexpr std::chrono::milliseconds drainLimit { 150 };

    // The format of the running stream (invalid when stopped).
    QAudioFormat captureFormat() const;

private:
    friend class QtAudioCaptureWorker;
    // Capture thread: passes one whole buffer to the tap, if any.
    void deliver(const QByteArray &bytes, const QAudioFormat &format);
    qsizetype tapFrameCount() const;
    // Main thread: ends a drain, with or without the last, shorter buffer.
    void finishDrain(bool deliverRest);
    void ensureWorker();
    // Main thread: the stream of start number `attempt` could not be opened.
    void startFailed(quint64 attempt, const QString &message);

    Scheduler &m_scheduler;
    QThread m_thread;
    QtAudioCaptureWorker *m_worker = nullptr;
    bool m_isRunning = false;
    bool m_isDraining = false;
    quint64 m_startAttempt = 0;
    std::vector<std::function<void()>> m_drainedCallbacks;
    ScheduledTimer m_drainDeadline;

    // Held while the tap runs, so removeTap() can wait for a running call to end.
    mutable std::mutex m_tapMutex;
    TapBlock m_tap;
    qsizetype m_tapFrameCount = 1024;
};
