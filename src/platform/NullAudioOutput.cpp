/*
 * Stands in for a sound device by keeping time: start() resets the byte count and start time,
 * write() adds bytes, and playing ends when a scheduler timer fires at the start time plus the
 * written bytes' duration. Pausing freezes the stream's time, and resuming moves the start time
 * forward, so queuedBytes() and the end both stay consistent.
 */
#include "platform/NullAudioOutput.h"

#include <algorithm>

NullAudioOutput::NullAudioOutput(Scheduler &scheduler, QObject *parent)
    : AudioOutput(parent)
    , m_scheduler(scheduler)
{
}

bool NullAudioOutput::start(int sampleRate, int channelCount)
{
    stop();
    if (sampleRate <= 0 || channelCount <= 0) {
        return false;
    }
    // Two bytes per sample per channel: 24000 Hz mono gives 48000 bytes a second.
    m_bytesPerSecond = sampleRate * channelCount * 2;
    m_bytesWritten = 0;
    m_writingFinished = false;
    m_startedAt = m_scheduler.monotonicNow();
    // A restart while paused stays paused, and the pause counts from the new start.
    if (m_pausedAt) {
        m_pausedAt = m_startedAt;
    }
    setPlaying(true);
    return true;
}

void NullAudioOutput::write(const QByteArray &pcm)
{
    if (!m_playing) {
        return;
    }
    m_bytesWritten += pcm.size();
    // Audio written after finishWriting() is still part of the stream: the end moves with it.
    if (m_writingFinished) {
        scheduleEnd();
    }
}

qsizetype NullAudioOutput::queuedBytes() const
{
    if (!m_playing) {
        return 0;
    }
    // With 48000 bytes a second, 500 ms gives 24000 bytes heard, so 60000 written leaves 36000
    // queued.
    const qint64 heard = (streamNow() - m_startedAt).count() * m_bytesPerSecond / 1000;
    return qsizetype(std::max<qint64>(0, m_bytesWritten - heard));
}

void NullAudioOutput::finishWriting()
{
    if (!m_playing || m_writingFinished) {
        return;
    }
    m_writingFinished = true;
    scheduleEnd();
}

void NullAudioOutput::setPaused(bool paused)
{
    if (m_pausedAt.has_value() == paused) {
        return;
    }
    if (paused) {
        m_pausedAt = m_scheduler.monotonicNow();
        m_endTimer.reset();
        return;
    }
    // Shifting the start by the paused span makes the stream's time resume where it stopped.
    m_startedAt += m_scheduler.monotonicNow() - *m_pausedAt;
    m_pausedAt.reset();
    if (m_playing && m_writingFinished) {
        scheduleEnd();
    }
}

Scheduler::Duration NullAudioOutput::streamNow() const
{
    return m_pausedAt.value_or(m_scheduler.monotonicNow());
}

void NullAudioOutput::scheduleEnd()
{
    if (m_pausedAt) {
        return; // set again when unpaused
    }
    // 96000 bytes at 48000 a second last 2000 ms; an end already past fires at once.
    const auto duration = Scheduler::Duration(m_bytesWritten * 1000 / m_bytesPerSecond);
    const auto remaining = std::max(Scheduler::Duration(0), m_startedAt + duration - m_scheduler.monotonicNow());
    m_endTimer = ScheduledTimer(m_scheduler, m_scheduler.schedule(remaining, this, [this] { setPlaying(false); }));
}

void NullAudioOutput::stop()
{
    m_endTimer.reset();
    setPlaying(false);
}

void NullAudioOutput::setPlaying(bool playing)
{
    if (m_playing == playing) {
        return;
    }
    m_playing = playing;
    Q_EMIT playingChanged(playing);
}
