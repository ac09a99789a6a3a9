#include "realtime/PemoRealtimeAudioPlayerNode.h"

#include "core/Log.h"

namespace {

constexpr qint64 bytesPerSecond = qint64(PemoRealtimeAudioPlayerNode::sampleRate)
    * PemoRealtimeAudioPlayerNode::channelCount * PemoRealtimeAudioPlayerNode::bytesPerFrame;
constexpr qint64 maximumQueuedBytes = bytesPerSecond * PemoRealtimeAudioPlayerNode::maximumQueuedAudio.count();

} // namespace

PemoRealtimeAudioPlayerNode::PemoRealtimeAudioPlayerNode(
    AudioOutputFactory outputs, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_outputs(std::move(outputs))
    , m_scheduler(scheduler)
{
}

PemoRealtimeAudioPlayerNode::~PemoRealtimeAudioPlayerNode()
{
    if (m_output) {
        m_output->disconnect(this);
        m_output->stop();
    }
}

bool PemoRealtimeAudioPlayerNode::isPlaying() const
{
    return m_isStarted && m_output && m_output->isPlaying();
}

qint64 PemoRealtimeAudioPlayerNode::queuedBytes() const
{
    // What the output still holds, as it counts it: a device that stalls takes nothing, however long it runs.
    return (m_output ? qint64(m_output->queuedBytes()) : 0) + m_waiting.size();
}

void PemoRealtimeAudioPlayerNode::play()
{
    if (m_isStarted) {
        return;
    }
    m_isStarted = true;
    if (!m_waiting.isEmpty()) {
        write(std::exchange(m_waiting, QByteArray()));
    }
    notifyPlaying();
}

void PemoRealtimeAudioPlayerNode::stop()
{
    m_isStarted = false;
    releaseOutput(true);
    notifyPlaying();
}

void PemoRealtimeAudioPlayerNode::reset()
{
    m_waiting.clear();
    releaseOutput(true);
    notifyPlaying();
}

void PemoRealtimeAudioPlayerNode::scheduleBuffer(const QByteArray &pcm)
{
    const qsizetype whole = pcm.size() - pcm.size() % bytesPerFrame;
    if (whole <= 0) {
        return;
    }
    if (queuedBytes() + whole > maximumQueuedBytes) {
        if (!std::exchange(m_hasReportedOverflow, true)) {
            Log::warning(
                QStringLiteral("⚠️ Realtime playback: more audio than fits the queue; the rest is dropped"));
        }
        return;
    }
    m_hasReportedOverflow = false;
    const QByteArray frames = whole == pcm.size() ? pcm : pcm.first(whole);
    if (!m_isStarted) {
        m_waiting.append(frames);
        return;
    }
    write(frames);
    notifyPlaying();
}

void PemoRealtimeAudioPlayerNode::write(const QByteArray &pcm)
{
    if (!m_output) {
        const Scheduler::Duration now = m_scheduler.monotonicNow();
        if (m_nextOpenAttempt && now < *m_nextOpenAttempt) {
            return; // the device failed a moment ago: nothing to hear until it is tried again
        }
        std::unique_ptr<AudioOutput> output = m_outputs ? m_outputs() : nullptr;
        if (!output || !output->start(sampleRate, channelCount)) {
            // Nothing to hear this time; a later buffer tries again once the wait is over.
            if (!std::exchange(m_hasReportedOpenFailure, true)) {
                Log::warning(QStringLiteral("⚠️ Realtime playback: the audio output could not be opened"));
            }
            m_nextOpenAttempt = now + m_openRetryDelay;
            m_openRetryDelay = std::min<Scheduler::Duration>(m_openRetryDelay * 2, maximumOpenRetryDelay);
            return;
        }
        m_hasReportedOpenFailure = false;
        m_nextOpenAttempt.reset();
        m_openRetryDelay = firstOpenRetryDelay;
        m_output = std::move(output);
        AudioOutput *current = m_output.get();
        connect(current, &AudioOutput::playingChanged, this, [this, current](bool playing) {
            // Ran dry (or the device went away): the next audio opens a new output.
            if (!playing && m_output.get() == current) {
                releaseOutput(false);
                notifyPlaying();
            }
        });
    }
    m_output->write(pcm);
    // The output plays until everything written so far has been heard; later writes extend that.
    m_output->finishWriting();
}

void PemoRealtimeAudioPlayerNode::releaseOutput(bool silence)
{
    if (!m_output) {
        return;
    }
    m_output->disconnect(this);
    if (silence) {
        m_output->stop();
        m_output.reset();
        return;
    }
    // An output that ended by itself is inside its own signal here: it goes at the next turn of the event loop.
    m_output.release()->deleteLater();
}

void PemoRealtimeAudioPlayerNode::notifyPlaying()
{
    const bool playing = isPlaying();
    if (playing != m_wasPlaying) {
        m_wasPlaying = playing;
        Q_EMIT playingChanged(playing);
    }
}
