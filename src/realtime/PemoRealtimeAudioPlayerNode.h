#pragma once

#include "core/Scheduler.h"
#include "platform/AudioOutput.h"

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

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

    // After an output could not be opened, audio is dropped for this long before the next attempt; each failure
    // in a row doubles the wait, up to maximumOpenRetryDelay. Opening a device is slow work, and a chunk comes
    // every few milliseconds.
    static constexpr std::chrono::milliseconds firstOpenRetryDelay { 1000 };
    static constexpr std::chrono::milliseconds maximumOpenRetryDelay { 30000 };

    PemoRealtimeAudioPlayerNode(AudioOutputFactory outputs, Scheduler &scheduler, QObject *parent = nullptr);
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
    Scheduler &m_scheduler;
    // When the next attempt to open an output may be made, after a failed one.
    std::optional<Scheduler::Duration> m_nextOpenAttempt;
    Scheduler::Duration m_openRetryDelay = firstOpenRetryDelay;
    std::unique_ptr<AudioOutput> m_output;
    // Scheduled while the node was stopped.
    QByteArray m_waiting;
    bool m_isStarted = false;
    bool m_wasPlaying = false;
    bool m_hasReportedOpenFailure = false;
    bool m_hasReportedOverflow = false;
};
