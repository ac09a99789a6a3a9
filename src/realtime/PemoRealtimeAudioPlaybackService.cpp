/*
 * Keeps its player node started so that each chunk is heard as soon as it is scheduled.
 */
#include "realtime/PemoRealtimeAudioPlaybackService.h"

PemoRealtimeAudioPlaybackService::PemoRealtimeAudioPlaybackService(
    AudioOutputFactory outputs, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_audioPlayerNode(std::move(outputs), scheduler)
{
    m_audioPlayerNode.play();
}

void PemoRealtimeAudioPlaybackService::enqueueAudioChunk(const QByteArray &chunk)
{
    if (chunk.isEmpty()) {
        return;
    }
    if (!m_audioPlayerNode.isStarted()) {
        m_audioPlayerNode.play();
    }
    m_audioPlayerNode.scheduleBuffer(chunk);
}

void PemoRealtimeAudioPlaybackService::resetPlayback()
{
    m_audioPlayerNode.stop();
    // This runs after stop() so that audio which waited while the node was stopped is dropped too;
    // play() then finds nothing to write.
    m_audioPlayerNode.reset();
    m_audioPlayerNode.play();
}
