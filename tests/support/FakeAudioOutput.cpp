/*
 * Writes every call into a Log shared with FakeAudioOutputs, so tests read starts, stops, format
 * and written PCM even after the output is destroyed; playingChanged fires only on a real change
 * of the playing flag.
 */
#include "support/FakeAudioOutput.h"

FakeAudioOutput::FakeAudioOutput(std::shared_ptr<Log> log, QObject *parent)
    : AudioOutput(parent)
    , m_log(std::move(log))
{
}

FakeAudioOutput::~FakeAudioOutput()
{
    m_log->destroyed = true;
}

bool FakeAudioOutput::start(int sampleRate, int channelCount)
{
    // A refused start leaves the log untouched and the output not playing.
    if (m_refuseStart) {
        return false;
    }
    ++m_log->starts;
    m_log->sampleRate = sampleRate;
    m_log->channelCount = channelCount;
    setPlaying(true);
    return true;
}

void FakeAudioOutput::write(const QByteArray &pcm)
{
    m_log->pcm.append(pcm);
    m_queued += pcm.size();
}

void FakeAudioOutput::finishWriting()
{
    m_log->writingFinished = true;
}

void FakeAudioOutput::stop()
{
    ++m_log->stops;
    // Stopping does not clear queuedBytes(); only finishPlayback() and consume() lower it.
    setPlaying(false);
}

void FakeAudioOutput::finishPlayback()
{
    m_queued = 0;
    setPlaying(false);
}

void FakeAudioOutput::setPlaying(bool playing)
{
    if (m_playing != playing) {
        m_playing = playing;
        Q_EMIT playingChanged(playing);
    }
}

AudioOutputFactory FakeAudioOutputs::factory()
{
    // The factory captures this, so the FakeAudioOutputs must outlive every use of it; latest()
    // turns null once that output is destroyed.
    return [this] {
        auto log = std::make_shared<FakeAudioOutput::Log>();
        m_logs.append(log);
        auto output = std::make_unique<FakeAudioOutput>(log);
        m_latest = output.get();
        return std::unique_ptr<AudioOutput>(std::move(output));
    };
}
