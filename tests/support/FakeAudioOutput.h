#pragma once

#include "platform/AudioOutput.h"

#include <QList>
#include <QPointer>

#include <algorithm>
#include <memory>

// An audio output that keeps what it was given. It plays from start() until the test calls finishPlayback()
// (after finishWriting()) or the writer stops it. Everything written stays queued until the test lets the device
// take it (consume()).
class FakeAudioOutput final : public AudioOutput
{
    Q_OBJECT

public:
    struct Log {
        int starts = 0;
        int stops = 0;
        int sampleRate = 0;
        int channelCount = 0;
        QByteArray pcm;
        bool writingFinished = false;
        bool destroyed = false;
        bool paused = false;
    };

    explicit FakeAudioOutput(std::shared_ptr<Log> log, QObject *parent = nullptr);
    ~FakeAudioOutput() override;

    bool start(int sampleRate, int channelCount) override;
    void write(const QByteArray &pcm) override;
    void finishWriting() override;
    void stop() override;
    bool isPlaying() const override { return m_playing; }
    void setPaused(bool paused) override { m_log->paused = paused; }
    qsizetype queuedBytes() const override { return m_queued; }

    // The device takes up to `bytes` of the queued audio.
    void consume(qsizetype bytes) { m_queued -= std::min(bytes, m_queued); }
    // The device has played everything written.
    void finishPlayback();

    void setRefuseStart(bool refuse) { m_refuseStart = refuse; }

private:
    void setPlaying(bool playing);

    std::shared_ptr<Log> m_log;
    bool m_playing = false;
    bool m_refuseStart = false;
    qsizetype m_queued = 0;
};

// Hands out FakeAudioOutputs and keeps a log of each, so a test can look at an output after its player is gone.
class FakeAudioOutputs
{
public:
    AudioOutputFactory factory();
    QList<std::shared_ptr<FakeAudioOutput::Log>> logs() const { return m_logs; }
    FakeAudioOutput *latest() const { return m_latest; }

private:
    QList<std::shared_ptr<FakeAudioOutput::Log>> m_logs;
    QPointer<FakeAudioOutput> m_latest;
};
