#pragma once

#include "core/Scheduler.h"
#include "platform/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QByteArray>
#include <QPointer>

#include <memory>

// Plays PCM through QAudioSink (PulseAudio or PipeWire underneath) on the default output device. Data is pushed
// into the sink as it has room, from the writer's calls and from a short pump while audio is queued.
class QtAudioOutput final : public AudioOutput
{
    Q_OBJECT

public:
    QtAudioOutput(const QAudioDevice &device, Scheduler &scheduler, QObject *parent = nullptr);
    ~QtAudioOutput() override;

    bool start(int sampleRate, int channelCount) override;
    void write(const QByteArray &pcm) override;
    void finishWriting() override;
    void stop() override;
    bool isPlaying() const override { return m_playing; }
    void setPaused(bool paused) override;
    qsizetype queuedBytes() const override { return m_queued.size() - m_queuedOffset; }

    // The default device's output, or a silent stand-in that keeps time when the machine has none.
    static std::unique_ptr<AudioOutput> createForDefaultDevice(Scheduler &scheduler);

private:
    void pump();
    void handleStateChanged(QAudio::State state);
    void setPlaying(bool playing);

    QAudioDevice m_device;
    Scheduler &m_scheduler;
    std::unique_ptr<QAudioSink> m_sink;
    QPointer<QIODevice> m_sinkInput;
    QByteArray m_queued;
    qsizetype m_queuedOffset = 0;
    bool m_started = false;
    bool m_writingFinished = false;
    bool m_playing = false;
    bool m_paused = false;
    ScheduledTimer m_pumpTimer;
};
