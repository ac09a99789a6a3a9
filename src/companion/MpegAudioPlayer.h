#pragma once

#include "core/Scheduler.h"
#include "platform/AudioOutput.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

// Plays one MPEG audio clip (the speech replies) held in memory: mpg123 decodes it to PCM for an AudioOutput.
// prepare() checks the data, measures the clip (a clip longer than maximumDuration is refused: a spoken reply lasts
// minutes at most, and a small body can decode to hours of sound) and decodes just enough to start. The rest is
// decoded as it plays, a second at a time, keeping only a few seconds ahead of the output, so a long clip never
// sits in memory as PCM. Destroying the player silences it. Main thread.
class MpegAudioPlayer : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::minutes maximumDuration { 10 };
    // How far decoding runs ahead of what the output has handed to the device.
    static constexpr std::chrono::seconds decodedAhead { 3 };
    static constexpr std::chrono::milliseconds decodeInterval { 250 };

    MpegAudioPlayer(QByteArray data, std::unique_ptr<AudioOutput> output, Scheduler &scheduler = Scheduler::system(),
        QObject *parent = nullptr);
    ~MpegAudioPlayer() override;

    // False, with a reason in `error`, when the data is not playable MPEG audio or plays too long.
    bool prepare(QString *error);
    // Starts playback after a successful prepare(); false when the output refused.
    bool play();
    void stop();
    bool isPlaying() const;

    int sampleRate() const;
    int channelCount() const;
    // The clip's length as measured by prepare().
    std::chrono::milliseconds duration() const { return m_duration; }

Q_SIGNALS:
    void playingChanged(bool playing);

private:
    struct Decoder;

    // Decodes up to `maximumBytes` of PCM; false once the clip is exhausted or broken.
    bool decodeSome(qsizetype maximumBytes, QByteArray &pcm);
    void continueDecoding();
    void finishDecoding();
    qsizetype bytesPerSecond() const;

    QByteArray m_data;
    std::unique_ptr<AudioOutput> m_output;
    Scheduler &m_scheduler;
    std::unique_ptr<Decoder> m_decoder;
    QByteArray m_head;
    std::chrono::milliseconds m_duration { 0 };
    qsizetype m_decodedBytes = 0;
    bool m_prepared = false;
    bool m_decodingFinished = false;
    bool m_stopped = false;
    ScheduledTimer m_decodeTimer;
};
