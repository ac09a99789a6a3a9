#pragma once

#include <QObject>

// The player of the realtime assistant's voice. "Playing" means realtime audio has been scheduled and not yet
// heard: an idle node that is merely ready to take audio does not count.
class PemoRealtimeAudioPlayerNode
{
public:
    bool isPlaying() const { return m_isStarted && m_pendingBufferCount > 0; }
    void play() { m_isStarted = true; }
    void stop() { m_isStarted = false; }
    // Drops every scheduled buffer.
    void reset() { m_pendingBufferCount = 0; }

private:
    friend class PemoRealtimeAudioPlaybackService;
    bool m_isStarted = false;
    int m_pendingBufferCount = 0;
};

// Plays the realtime assistant's audio chunks. Created without touching any device.
class PemoRealtimeAudioPlaybackService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    PemoRealtimeAudioPlayerNode &audioPlayerNode() { return m_audioPlayerNode; }
    const PemoRealtimeAudioPlayerNode &audioPlayerNode() const { return m_audioPlayerNode; }
    bool isEngineRunning() const { return m_isEngineRunning; }
    // Starts the playback engine when it is not running; a start failure is swallowed.
    void startEngineIfNeeded();

private:
    PemoRealtimeAudioPlayerNode m_audioPlayerNode;
    bool m_isEngineRunning = false;
};
