#pragma once

#include "platform/AudioOutput.h"

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <memory>

// Plays the realtime assistant's voice: 16-bit PCM buffers, one after the other in the order they were scheduled,
// on an AudioOutput opened only when audio arrives (and again after the previous one ran dry or was stopped).
// "Playing" means audio is still waiting or being heard: a node that has merely been told to play, with nothing
// left to play, is not playing. Main thread.
class PemoRealtimeAudioPlayerNode : public QObject
{
    Q_OBJECT

public:
    // The realtime session's format: signed 16-bit, 24 kHz, one channel.
    static constexpr int sampleRate = 24000;
    static constexpr int channelCount = 1;
    static constexpr int bytesPerFrame = 2;
    // Audio scheduled further ahead than this is dropped: the backend cannot make the process hold an unbounded
    // reply in memory.
    static constexpr std::chrono::seconds maximumQueuedAudio { 300 };

    explicit PemoRealtimeAudioPlayerNode(AudioOutputFactory outputs, QObject *parent = nullptr);
    ~PemoRealtimeAudioPlayerNode() override;

    bool isStarted() const { return m_isStarted; }
    bool isPlaying() const;
    // Audio scheduled and not yet taken by the device.
    qint64 queuedBytes() const;

    // Starts playing whatever is scheduled, and every buffer scheduled from now on.
    void play();
    // Silences the node at once and drops everything scheduled; scheduled audio waits for play() again.
    void stop();
    // Drops everything scheduled, leaving the node started or stopped as it was.
    void reset();
    // Appends whole frames (an odd trailing byte is not played). Dropped when it would go beyond
    // maximumQueuedAudio.
    void scheduleBuffer(const QByteArray &pcm);

Q_SIGNALS:
    void playingChanged(bool playing);

private:
    void write(const QByteArray &pcm);
    void releaseOutput(bool silence);
    void notifyPlaying();

    AudioOutputFactory m_outputs;
    std::unique_ptr<AudioOutput> m_output;
    // Scheduled while the node was stopped.
    QByteArray m_waiting;
    bool m_isStarted = false;
    bool m_wasPlaying = false;
    bool m_hasReportedOpenFailure = false;
    bool m_hasReportedOverflow = false;
};
