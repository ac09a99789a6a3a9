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
    m_bytesPerSecond = sampleRate * channelCount * 2;
    m_bytesWritten = 0;
    m_startedAt = m_scheduler.monotonicNow();
    setPlaying(true);
    return true;
}

void NullAudioOutput::write(const QByteArray &pcm)
{
    if (m_playing) {
        m_bytesWritten += pcm.size();
    }
}

qsizetype NullAudioOutput::queuedBytes() const
{
    if (!m_playing) {
        return 0;
    }
    const qint64 heard = (m_scheduler.monotonicNow() - m_startedAt).count() * m_bytesPerSecond / 1000;
    return qsizetype(std::max<qint64>(0, m_bytesWritten - heard));
}

void NullAudioOutput::finishWriting()
{
    if (!m_playing || m_endTimer.isActive()) {
        return;
    }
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
