#pragma once

#include <QAudioBuffer>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The microphone as dictation uses it: one capture stream from the default input, whose buffers go to a tap that
// runs on the capture thread (never the main thread). Implementations: QAudioSource on a thread of its own; a
// scripted double in the tests. Start, stop and the tap are managed from the main thread.
class AudioCaptureEngine : public QObject
{
    Q_OBJECT

public:
    using TapBlock = std::function<void(const QAudioBuffer &buffer)>;

    using QObject::QObject;

    // Sets the block that receives every captured buffer of `bufferFrameCount` frames in the input's own format,
    // replacing any earlier one. It takes effect for the next buffer.
    virtual void installTap(qsizetype bufferFrameCount, TapBlock block) = 0;
    // Removes the tap. When this returns the block is not running and never runs again, so whatever it uses may
    // be released.
    virtual void removeTap() = 0;

    // Gets ready for a quick first start, without opening the input: finding the sound server and its inputs the
    // first time takes tens of milliseconds. Optional; start() does whatever is still missing.
    virtual void prepare() { }
    // Opens the default input and starts capturing. The error text when the start fails at once; nothing changes
    // then. An input that is opened elsewhere may instead report its failure later through captureFailed, after
    // which it is not running. Starting while running changes nothing.
    virtual std::optional<QString> start() = 0;
    // Stops capturing; safe when not running.
    virtual void stop() = 0;
    // Stops capturing once the audio recorded until now has reached the tap: what the device still holds, and the
    // rest shorter than a whole buffer as a last, shorter one. `drained` runs on the main thread when capture has
    // stopped; at once when nothing runs. A stop() meanwhile ends the drain early and still runs it.
    virtual void drainAndStop(std::function<void()> drained) = 0;
    virtual bool isRunning() const = 0;

Q_SIGNALS:
    // Capture ended on its own (the device could not be opened or went away); the text says why.
    void captureFailed(const QString &message);
};
