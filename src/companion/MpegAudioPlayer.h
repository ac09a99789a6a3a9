#pragma once

#include "platform/AudioOutput.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// Plays one MPEG audio clip (the speech replies) held in memory: mpg123 decodes it to PCM for an AudioOutput.
// prepare() checks the data and decodes just enough to start, so playback begins as soon as decoding allows; the
// rest is decoded in short slices on the event loop while the start is already being heard. Destroying the
// player silences it. Main thread.
class MpegAudioPlayer : public QObject
{
    Q_OBJECT

public:
    MpegAudioPlayer(QByteArray data, std::unique_ptr<AudioOutput> output, QObject *parent = nullptr);
    ~MpegAudioPlayer() override;

    // False, with a reason in `error`, when the data is not playable MPEG audio.
    bool prepare(QString *error);
    // Starts playback after a successful prepare(); false when the output refused.
    bool play();
    void stop();
    bool isPlaying() const;

    int sampleRate() const;
    int channelCount() const;

Q_SIGNALS:
    void playingChanged(bool playing);

private:
    struct Decoder;

    // Decodes up to `maximumBytes` of PCM; false once the clip is exhausted or broken.
    bool decodeSome(qsizetype maximumBytes, QByteArray &pcm);
    void continueDecoding();

    QByteArray m_data;
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<Decoder> m_decoder;
    QByteArray m_head;
    bool m_prepared = false;
    bool m_decodingFinished = false;
    bool m_stopped = false;
};
