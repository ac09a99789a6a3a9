#pragma once

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct SRC_STATE_tag;

// Turns microphone buffers of whatever format the device delivers (8-bit unsigned, 16- or 32-bit signed or
// float samples, any channel count and rate) into signed 16-bit little-endian mono at a fixed rate: 16 kHz for
// transcription, 24 kHz for the realtime capture. The resampler and its history live from one buffer to the
// next and are rebuilt only when the input format changes. One instance is used by one thread at a time.
class BuddyPCM16AudioConverter
{
public:
    explicit BuddyPCM16AudioConverter(double targetSampleRate);
    ~BuddyPCM16AudioConverter();
    BuddyPCM16AudioConverter(const BuddyPCM16AudioConverter &) = delete;
    BuddyPCM16AudioConverter &operator=(const BuddyPCM16AudioConverter &) = delete;

    // The converted samples, or none when nothing could be produced (a format that cannot be converted, or no
    // output frame yet). Never an empty block.
    std::optional<QByteArray> convertToPCM16Data(const QAudioBuffer &buffer);
    std::optional<QByteArray> convertToPCM16Data(const QAudioFormat &format, const void *data, qsizetype byteCount);

    const QAudioFormat &targetAudioFormat() const { return m_targetAudioFormat; }

    // Frames reserved for the output of one input buffer: the resampled length plus room for the filter.
    static qsizetype outputCapacityFrames(qsizetype inputFrames, double inputSampleRate, double targetSampleRate);

    // How often the resampler was (re)built; it keeps its history only while the input format stays the same.
    int converterBuildCount() const { return m_converterBuildCount; }

private:
    struct StateDeleter {
        void operator()(SRC_STATE_tag *state) const;
    };

    void rebuildConverter(const QAudioFormat &format);

    QAudioFormat m_targetAudioFormat;
    std::unique_ptr<SRC_STATE_tag, StateDeleter> m_audioConverter;
    std::optional<QString> m_currentInputFormatDescription;
    double m_inputSampleRate = 0;
    int m_converterBuildCount = 0;
    // Reused between calls so the audio thread does not allocate for every buffer.
    std::vector<float> m_monoInput;
    std::vector<float> m_resampled;
};
