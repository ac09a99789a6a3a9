#include "voice/WAVFileData.h"

#include <QtEndian>

namespace {

template<typename T> void append(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, qsizetype(sizeof(T)));
}

} // namespace

QByteArray makeWAVFileData(const QByteArray &pcm16Data, quint32 sampleRate, quint16 channelCount, quint16 bitsPerSample)
{
    constexpr quint64 largestData = 0xFFFFFFFFull - 36;
    if (quint64(pcm16Data.size()) > largestData) {
        return {};
    }
    const auto dataSize = quint32(pcm16Data.size());
    QByteArray out;
    out.reserve(44 + pcm16Data.size());
    out.append("RIFF", 4);
    append<quint32>(out, 36 + dataSize);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    append<quint32>(out, 16);
    append<quint16>(out, 1);
    append<quint16>(out, channelCount);
    append<quint32>(out, sampleRate);
    append<quint32>(out, quint32(quint64(sampleRate) * channelCount * bitsPerSample / 8));
    append<quint16>(out, quint16(channelCount * bitsPerSample / 8));
    append<quint16>(out, bitsPerSample);
    out.append("data", 4);
    append<quint32>(out, dataSize);
    out.append(pcm16Data);
    return out;
}
