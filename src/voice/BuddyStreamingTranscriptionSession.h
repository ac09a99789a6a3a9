#pragma once

#include <QAudioBuffer>

// One recording, from the press of the push-to-talk shortcut to its final transcript. appendAudioBuffer() runs
// on the audio capture thread; everything else on the main thread. Implementations serialise their own state.
class BuddyStreamingTranscriptionSession
{
public:
    virtual ~BuddyStreamingTranscriptionSession() = default;

    // How long dictation waits after requestFinalTranscript() before finishing with the latest running text.
    virtual double finalTranscriptFallbackDelaySeconds() const = 0;

    // One microphone buffer in the input's own format (about 1,024 frames). Capture thread only.
    virtual void appendAudioBuffer(const QAudioBuffer &buffer) = 0;

    // The audio has ended; produce the final transcript. Called once, after the last buffer.
    virtual void requestFinalTranscript() = 0;

    // Stops all work; no callback matters after this.
    virtual void cancel() = 0;

    // Whether audio handed over before the end is still being worked through (a model still loading, say), so
    // that the final transcript is on its way even though the usual wait for it has passed.
    virtual bool isCatchingUp() const { return false; }
};
