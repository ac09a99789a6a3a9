#pragma once

#include <QByteArray>

// Puts the canonical 44-byte RIFF/WAVE header (integer PCM, little-endian fields) in front of raw PCM bytes.
// A block too large for the header's 32-bit sizes gives an empty result; a recording never comes close.
QByteArray makeWAVFileData(
    const QByteArray &pcm16Data, quint32 sampleRate, quint16 channelCount, quint16 bitsPerSample);
