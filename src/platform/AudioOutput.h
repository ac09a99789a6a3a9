#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

// Plays one stream of 16-bit signed, interleaved, native-endian PCM on the default output device. The writer
// may keep appending while it plays; playing ends once finishWriting() was called and everything written has
// been heard, or at stop(). Destroying the output silences it. Main thread.
class AudioOutput : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the stream, once per output: a new stream takes a new output. False when the device refuses the
    // format (nothing plays then).
    virtual bool start(int sampleRate, int channelCount) = 0;
    virtual void write(const QByteArray &pcm) = 0;
    virtual void finishWriting() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Holds the stream where it is, silent, and goes on from there when unpaused; an output paused before start()
    // starts paused. A paused stream still counts as playing.
    virtual void setPaused(bool paused) = 0;
    // Bytes written but not yet handed to the device. A writer that makes its audio as it plays (a decoder) keeps
    // this to a few seconds instead of writing everything at once.
    virtual qsizetype queuedBytes() const = 0;

Q_SIGNALS:
    void playingChanged(bool playing);
};

using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;
