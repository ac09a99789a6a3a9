#pragma once

#include "voice/PocketSphinxDecoder.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// Speech for the recognition tests: sentences spoken by espeak-ng, and a recognizer model limited to a small
// grammar of such sentences so that the synthetic voice is recognised reliably.
namespace SpokenTestAudio {

struct Recording {
    QByteArray pcm16; // mono, little-endian
    int sampleRate = 0;
};

// Speaks `text` with espeak-ng (US English); none when espeak-ng is missing.
std::optional<Recording> speak(const QString &text);
// The 16-bit mono samples of a canonical WAV file; none when the file is not one.
std::optional<Recording> readWav(const QString &path);

// Writes a canonical WAV file of the recording.
bool writeWav(const QString &path, const Recording &recording);
// The recording with `seconds` of faint noise before and after it, and the same noise under it.
Recording withRoomTone(const Recording &recording, double seconds);

// The installed English model with a grammar of a few questions ("hello pemo where is the terminal", "open the
// browser"...); its dictionary is written into `directory`.
std::optional<PocketSphinxDecoder::Model> smallGrammarModel(const QTemporaryDir &directory);

} // namespace SpokenTestAudio
