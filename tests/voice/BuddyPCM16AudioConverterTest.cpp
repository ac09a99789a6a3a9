/*
 * Checks BuddyPCM16AudioConverter, which turns audio buffers in the common sample formats, channel
 * counts and rates into signed 16-bit mono at a rate fixed at construction, and makeWAVFileData,
 * which wraps such PCM in a WAV header. The tone tests synthesise a sine in the input format and
 * feed it in buffers, as capture does. They then measure the output's length, pitch and peak. The
 * other tests pin the advertised output capacity, the target format, channel averaging, when the
 * resampler is rebuilt and when no block is returned.
 */
#include "voice/BuddyPCM16AudioConverter.h"

#include "voice/WAVFileData.h"

#include <QtEndian>

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

// Builds a QAudioFormat from the three properties the tests vary; everything else keeps the
// QAudioFormat default.
QAudioFormat format(QAudioFormat::SampleFormat sampleFormat, int channels, int rate)
{
    QAudioFormat result;
    result.setSampleFormat(sampleFormat);
    result.setChannelCount(channels);
    result.setSampleRate(rate);
    return result;
}

// `seconds` of a sine tone in `inputFormat`, every channel alike, fed in 1,024-frame buffers.
std::vector<qint16> convertTone(
    BuddyPCM16AudioConverter &converter, const QAudioFormat &inputFormat, double frequency, double seconds)
{
    const int channels = inputFormat.channelCount();
    // Rounded so that 1.0 s at 44100 Hz gives exactly 44100 frames, which go in as 43 full buffers
    // of 1024 and a last one of 68.
    const qsizetype totalFrames = qsizetype(std::lround(seconds * inputFormat.sampleRate()));
    std::vector<qint16> output;
    for (qsizetype start = 0; start < totalFrames; start += 1024) {
        const qsizetype frames = std::min<qsizetype>(1024, totalFrames - start);
        QByteArray bytes(frames * inputFormat.bytesPerFrame(), Qt::Uninitialized);
        for (qsizetype frame = 0; frame < frames; ++frame) {
            // Amplitude 0.5 keeps every encoding clear of clipping. The phase runs on the absolute
            // frame index, so the tone stays continuous across buffer boundaries.
            const double value
                = 0.5 * std::sin(2 * std::numbers::pi * frequency * double(start + frame) / inputFormat.sampleRate());
            for (int channel = 0; channel < channels; ++channel) {
                // Interleaved layout: frames one after another, and within each frame one sample
                // per channel, each bytesPerSample wide.
                char *at = bytes.data() + (frame * channels + channel) * inputFormat.bytesPerSample();
                switch (inputFormat.sampleFormat()) {
                case QAudioFormat::Float:
                    qToLittleEndian(float(value), at);
                    break;
                case QAudioFormat::Int16:
                    qToLittleEndian(qint16(std::lround(value * 32767)), at);
                    break;
                case QAudioFormat::Int32:
                    qToLittleEndian(qint32(std::lround(value * 2147483647.0)), at);
                    break;
                // Among the tested formats only UInt8 reaches here. Silence sits at 128, so a
                // value of 0.5 becomes 128 + 63.5, which rounds to 192.
                default:
                    *at = char(quint8(std::lround(128 + value * 127)));
                }
            }
        }
        const QAudioBuffer buffer(bytes, inputFormat);
        // A buffer may yield nothing while the filter is still filling, so only returned blocks
        // are checked and appended.
        if (const auto converted = converter.convertToPCM16Data(buffer)) {
            EXPECT_FALSE(converted->isEmpty());
            EXPECT_EQ(converted->size() % 2, 0);
            // Each block must fit the capacity the converter itself advertises for that many input
            // frames, so a caller that sizes its buffer from outputCapacityFrames is never short.
            EXPECT_LE(converted->size() / 2,
                BuddyPCM16AudioConverter::outputCapacityFrames(
                    frames, inputFormat.sampleRate(), converter.targetAudioFormat().sampleRate()));
            // Output is little-endian 16-bit samples; the i + 1 bound keeps a stray odd byte from
            // being read past the end.
            for (qsizetype i = 0; i + 1 < converted->size(); i += 2) {
                output.push_back(qFromLittleEndian<qint16>(converted->constData() + i));
            }
        }
    }
    return output;
}

// Frequency from upward zero crossings over the settled part of the signal.
double measuredFrequency(const std::vector<qint16> &samples, int sampleRate)
{
    // The first tenth is skipped so the resampler's start-up transient does not shift the first
    // crossing.
    const size_t begin = samples.size() / 10;
    std::vector<size_t> crossings;
    for (size_t i = begin + 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            crossings.push_back(i);
        }
    }
    if (crossings.size() < 2) {
        return 0;
    }
    // n crossings span n − 1 whole cycles; scaling by the rate over their sample distance gives
    // Hz, e.g. 397 crossings across 14400 samples at 16000 Hz give 396 × 16000 / 14400 = 440.
    // Fewer than two crossings gives 0, so silent output fails the pitch check instead of dividing
    // by zero.
    return double(crossings.size() - 1) * sampleRate / double(crossings.back() - crossings.front());
}

// Largest magnitude after the same settling tenth; the tones are written at half scale, so about
// 16384 is expected.
qint16 peak(const std::vector<qint16> &samples)
{
    qint16 result = 0;
    for (size_t i = samples.size() / 10; i < samples.size(); ++i) {
        result = std::max<qint16>(result, qint16(std::abs(samples[i])));
    }
    return result;
}

} // namespace

TEST(BuddyPCM16AudioConverterTest, OneSecondOfAnyCommonFormatBecomesOneSecondOfMonoAtTheTargetRate)
{
    struct Case {
        const char *name;
        QAudioFormat input;
        int target;
    };
    const Case cases[] = {
        { "48 kHz float stereo to 16 kHz", format(QAudioFormat::Float, 2, 48000), 16000 },
        { "48 kHz float stereo to 24 kHz", format(QAudioFormat::Float, 2, 48000), 24000 },
        { "44.1 kHz s16 mono to 16 kHz", format(QAudioFormat::Int16, 1, 44100), 16000 },
        { "16 kHz s32 stereo to 24 kHz", format(QAudioFormat::Int32, 2, 16000), 24000 },
        { "8 kHz u8 mono to 16 kHz", format(QAudioFormat::UInt8, 1, 8000), 16000 },
        { "96 kHz float with six channels to 16 kHz", format(QAudioFormat::Float, 6, 96000), 16000 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BuddyPCM16AudioConverter converter(c.target);
        const auto output = convertTone(converter, c.input, 440, 1.0);
        // The filter holds back a few milliseconds for the next buffer; nothing else is lost or added.
        EXPECT_NEAR(double(output.size()), c.target, c.target * 0.003);
        // Pitch within 1 Hz shows the rate ratio itself is right, not just the sample count.
        EXPECT_NEAR(measuredFrequency(output, c.target), 440, 1.0);
        EXPECT_NEAR(peak(output), 0.5 * 32768, 0.05 * 32768);
        // One build per converter: a steady input format never triggers a rebuild, however many
        // buffers arrive.
        EXPECT_EQ(converter.converterBuildCount(), 1);
    }
}

TEST(BuddyPCM16AudioConverterTest, OutputCapacityLeavesRoomForTheFilter)
{
    // Each expected value is above the plain ratio: 1024 × 16000 / 48000 ≈ 341.3 against 374, 1024
    // × 16000 / 44100 ≈ 371.5 against 404, and 512 against 544. In all three, the margin over the
    // rounded-up ratio is 32 frames.
    EXPECT_EQ(BuddyPCM16AudioConverter::outputCapacityFrames(1024, 48000, 16000), 374);
    EXPECT_EQ(BuddyPCM16AudioConverter::outputCapacityFrames(1024, 44100, 16000), 404);
    EXPECT_EQ(BuddyPCM16AudioConverter::outputCapacityFrames(1024, 48000, 24000), 544);
}

TEST(BuddyPCM16AudioConverterTest, TargetFormatIsSigned16BitMono)
{
    const BuddyPCM16AudioConverter converter(24000);
    EXPECT_EQ(converter.targetAudioFormat().sampleFormat(), QAudioFormat::Int16);
    EXPECT_EQ(converter.targetAudioFormat().channelCount(), 1);
    EXPECT_EQ(converter.targetAudioFormat().sampleRate(), 24000);
    // Two bytes per frame is what lets callers read the output as consecutive qint16 values.
    EXPECT_EQ(converter.targetAudioFormat().bytesPerFrame(), 2);
}

TEST(BuddyPCM16AudioConverterTest, StereoIsAveragedToMono)
{
    BuddyPCM16AudioConverter converter(16000);
    const QAudioFormat stereo = format(QAudioFormat::Float, 2, 48000);
    std::vector<float> samples(2 * 4096);
    for (size_t frame = 0; frame < 4096; ++frame) {
        const float value = 0.5f * float(std::sin(2 * std::numbers::pi * 440 * double(frame) / 48000));
        samples[2 * frame] = value;
        samples[2 * frame + 1] = -value; // opposite phase cancels out
    }
    // Raw-pointer overload: the format is passed separately, and the byte count covers all 4096
    // interleaved stereo frames.
    const auto output = converter.convertToPCM16Data(stereo, samples.data(), qsizetype(samples.size() * sizeof(float)));
    ASSERT_TRUE(output.has_value());
    for (qsizetype i = 0; i + 1 < output->size(); i += 2) {
        // ±1 allows for rounding; if one channel leaked through, values near half scale would show
        // up.
        EXPECT_LE(std::abs(qFromLittleEndian<qint16>(output->constData() + i)), 1);
    }
}

TEST(BuddyPCM16AudioConverterTest, ResamplerIsRebuiltOnlyWhenTheInputFormatChanges)
{
    BuddyPCM16AudioConverter converter(16000);
    const std::vector<float> samples(2 * 1024, 0.25f);
    const qsizetype bytes = qsizetype(samples.size() * sizeof(float));
    const QAudioFormat first = format(QAudioFormat::Float, 2, 48000);

    converter.convertToPCM16Data(first, samples.data(), bytes);
    converter.convertToPCM16Data(first, samples.data(), bytes);
    EXPECT_EQ(converter.converterBuildCount(), 1);
    // A change of channel count alone forces a rebuild.
    converter.convertToPCM16Data(format(QAudioFormat::Float, 1, 48000), samples.data(), bytes);
    EXPECT_EQ(converter.converterBuildCount(), 2);
    // So does a change of rate alone.
    converter.convertToPCM16Data(format(QAudioFormat::Float, 1, 44100), samples.data(), bytes);
    EXPECT_EQ(converter.converterBuildCount(), 3);
    // Going back to the first format rebuilds again, since only the latest input format is
    // remembered.
    converter.convertToPCM16Data(first, samples.data(), bytes);
    EXPECT_EQ(converter.converterBuildCount(), 4);
}

TEST(BuddyPCM16AudioConverterTest, NothingProducedGivesNoneNotAnEmptyBlock)
{
    const std::vector<float> samples(1024, 0.25f);
    const qsizetype bytes = qsizetype(samples.size() * sizeof(float));

    BuddyPCM16AudioConverter converter(16000);
    // A zero byte count and an empty QAudioBuffer both give no value, so callers never receive an
    // empty block to forward.
    EXPECT_FALSE(converter.convertToPCM16Data(format(QAudioFormat::Float, 1, 48000), samples.data(), 0));
    EXPECT_FALSE(converter.convertToPCM16Data(QAudioBuffer()));

    // Formats no resampler takes: refused for every buffer, without a rebuild, until the format changes.
    const QAudioFormat unconvertible[] = {
        format(QAudioFormat::Unknown, 1, 48000), format(QAudioFormat::Float, 0, 48000),
        format(QAudioFormat::Float, 1, 0),
        format(QAudioFormat::Float, 1, 16000 * 300), // beyond the resampler's ratio range
    };
    for (const QAudioFormat &input : unconvertible) {
        // A fresh converter per format, so each build count starts from nothing.
        BuddyPCM16AudioConverter refused(16000);
        EXPECT_FALSE(refused.convertToPCM16Data(input, samples.data(), bytes));
        EXPECT_FALSE(refused.convertToPCM16Data(input, samples.data(), bytes));
        // The failed build counts once and is not retried for a second buffer in the same format.
        EXPECT_EQ(refused.converterBuildCount(), 1);
        // A workable format afterwards converts at once, so a refusal does not stick to the
        // converter.
        EXPECT_TRUE(refused.convertToPCM16Data(format(QAudioFormat::Float, 1, 48000), samples.data(), bytes));
    }
}

TEST(WAVFileDataTest, HeaderGoldenBytes)
{
    // Arguments are PCM data, sample rate, channel count and bits per sample. Each expected hex
    // string is the whole file byte for byte: first with no data, then with four data bytes after
    // the header.
    EXPECT_EQ(makeWAVFileData({}, 16000, 1, 16).toHex(),
        QByteArray("52494646"
                   "24000000"
                   "57415645"
                   "666d7420"
                   "10000000"
                   "0100"
                   "0100"
                   "803e0000"
                   "007d0000"
                   "0200"
                   "1000"
                   "64617461"
                   "00000000"));
    EXPECT_EQ(makeWAVFileData(QByteArray::fromHex("01020304"), 24000, 2, 16).toHex(),
        QByteArray("52494646"
                   "28000000"
                   "57415645"
                   "666d7420"
                   "10000000"
                   "0100"
                   "0200"
                   "c05d0000"
                   "00770100"
                   "0400"
                   "1000"
                   "64617461"
                   "04000000"
                   "01020304"));

    // 32000 bytes is one second of 16 kHz 16-bit mono.
    const QByteArray pcm(32000, '\x7f');
    const QByteArray wav = makeWAVFileData(pcm, 16000, 1, 16);
    // A 44-byte header plus the PCM, as wav.mid(44) below confirms.
    ASSERT_EQ(wav.size(), 32044);
    // The size at offset 4 counts everything after the first eight bytes: 32044 − 8 = 32036.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), 32036u);
    // Offset 28 holds bytes per second, 16000 × 1 channel × 2 bytes = 32000. Offset 32 holds the
    // 2-byte frame, and offset 40 the data length.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 28), 32000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 32), 2u);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), 32000u);
    EXPECT_EQ(wav.mid(44), pcm);
}
