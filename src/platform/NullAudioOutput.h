#pragma once

#include "core/Scheduler.h"
#include "platform/AudioOutput.h"

#include <optional>

// The output used when the machine has no sound device: nothing is heard, but it reports playing for as long as
// the written audio lasts, so callers that poll for the end of speech behave as they would with sound.
class NullAudioOutput final : public AudioOutput
{
    Q_OBJECT

public:
    explicit NullAudioOutput(Scheduler &scheduler, QObject *parent = nullptr);

    bool start(int sampleRate, int channelCount) override;
    void write(const QByteArray &pcm) override;
    void finishWriting() override;
    void stop() override;
    bool isPlaying() const override { return m_playing; }
    void setPaused(bool paused) override;
    // What would not have been heard yet.
    qsizetype queuedBytes() const override;

private:
    void setPlaying(bool playing);
    void scheduleEnd();
    // The stream's own time: it stands still while paused.
    Scheduler::Duration streamNow() const;

    Scheduler &m_scheduler;
    int m_bytesPerSecond = 0;
    qint64 m_bytesWritten = 0;
    bool m_writingFinished = false;
    Scheduler::Duration m_startedAt { 0 };
    bool m_playing = false;
    std::optional<Scheduler::Duration> m_pausedAt;
    ScheduledTimer m_endTimer;
};
