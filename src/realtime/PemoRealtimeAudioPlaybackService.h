#pragma once

#include "platform/AudioOutput.h"
#include "realtime/PemoRealtimeAudioPlayerNode.h"

#include <QByteArray>
#include <QObject>

// Plays the realtime assistant's audio chunks (16-bit PCM, 24 kHz, one channel) back to back in arrival order.
// Created without touching any device: the node is started at once and opens its output with the first audio.
// Main thread.
class PemoRealtimeAudioPlaybackService : public QObject
{
    Q_OBJECT

public:
    PemoRealtimeAudioPlaybackService(AudioOutputFactory outputs, Scheduler &scheduler, QObject *parent = nullptr);

    PemoRealtimeAudioPlayerNode &audioPlayerNode() { return m_audioPlayerNode; }
    const PemoRealtimeAudioPlayerNode &audioPlayerNode() const { return m_audioPlayerNode; }

    // Schedules one chunk after everything already scheduled, starting the node when it was stopped. An empty
    // chunk does nothing; an odd trailing byte is not played.
    void enqueueAudioChunk(const QByteArray &chunk);
    // Silences everything scheduled and leaves the node started and empty, ready for the next chunk.
    void resetPlayback();

private:
    PemoRealtimeAudioPlayerNode m_audioPlayerNode;
};
