/*
 * Converts captured audio buffers into mono signed 16-bit little-endian PCM at the target rate,
 * using libsamplerate. Each call reduces the input format to a text key; a new key rebuilds the
 * resampler, and an unchanged key keeps its state, so filter history carries from one buffer to
 * the next. Samples are normalised to float and averaged over the channels into one reused buffer.
 * They are then resampled into a second reused buffer sized by outputCapacityFrames, converted to
 * shorts and stored little-endian.
 */
#include "voice/BuddyPCM16AudioConverter.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <samplerate.h>

namespace {

// Equal rate, channel layout and sample type give the same key; anything else a different one.
QString formatDescription(const QAudioFormat &format)
{
    // Sample rate, channel count, channel config and sample format all enter the key, and
    // bytesPerFrame is derived from these same properties.
    return QStringLiteral("rate=%1 channels=%2 config=%3 sample=%4")
        .arg(format.sampleRate())
        .arg(format.channelCount())
        .arg(int(format.channelConfig()))
        .arg(int(format.sampleFormat()));
}

template<typename Sample, typename Normalise>
void downmix(const void *data, qsizetype frames, int channels, float *out, Normalise normalise)
{
    const auto *samples = static_cast<const unsigned char *>(data);
    // Averaging instead of summing keeps the mono signal within the range of one channel: stereo
    // samples of 0.8 and 0.4 give 0.6.
    const float scale = 1.0f / float(channels);
    for (qsizetype frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (int channel = 0; channel < channels; ++channel) {
            Sample sample;
            // Samples are interleaved, so frame f, channel c is sample f * channels + c. memcpy
            // reads each one without assuming the byte pointer is aligned for Sample.
            std::memcpy(&sample, samples + (frame * channels + channel) * qsizetype(sizeof(Sample)), sizeof(Sample));
            sum += normalise(sample);
        }
        out[frame] = sum * scale;
    }
}

} // namespace

void BuddyPCM16AudioConverter::StateDeleter::operator()(SRC_STATE_tag *state) const
{
    src_delete(state);
}

BuddyPCM16AudioConverter::BuddyPCM16AudioConverter(double targetSampleRate)
{
    m_targetAudioFormat.setSampleFormat(QAudioFormat::Int16);
    m_targetAudioFormat.setChannelCount(1);
    m_targetAudioFormat.setChannelConfig(QAudioFormat::ChannelConfigMono);
    m_targetAudioFormat.setSampleRate(int(std::lround(targetSampleRate)));
}

BuddyPCM16AudioConverter::~BuddyPCM16AudioConverter() = default;

qsizetype BuddyPCM16AudioConverter::outputCapacityFrames(
    qsizetype inputFrames, double inputSampleRate, double targetSampleRate)
{
    // The 32 extra frames leave room beyond the plain ratio. For example, 1024 frames from 48000
    // Hz to 16000 Hz give ceil(1024 / 3) = 342, plus 32 = 374.
    return qsizetype(std::ceil(double(inputFrames) * (targetSampleRate / inputSampleRate))) + 32;
}

std::optional<QByteArray> BuddyPCM16AudioConverter::convertToPCM16Data(const QAudioBuffer &buffer)
{
    if (!buffer.isValid()) {
        return std::nullopt;
    }
    return convertToPCM16Data(buffer.format(), buffer.constData<char>(), buffer.byteCount());
}

void BuddyPCM16AudioConverter::rebuildConverter(const QAudioFormat &format)
{
    // The reset comes first, so an unusable format leaves no converter, and conversions give none
    // until a usable format arrives. The rate and the build count change even then.
    m_audioConverter.reset();
    m_inputSampleRate = format.sampleRate();
    ++m_converterBuildCount;
    // The ratio is computed before the checks below. A sample rate of zero or less is rejected by
    // them.
    const double ratio = double(m_targetAudioFormat.sampleRate()) / m_inputSampleRate;
    if (format.channelCount() <= 0 || format.sampleFormat() == QAudioFormat::Unknown || format.sampleRate() <= 0
        || !src_is_valid_ratio(ratio)) {
        return;
    }
    int error = 0;
    // The fastest band-limited converter: ample for speech, and cheap enough for the audio thread.
    m_audioConverter.reset(src_new(SRC_SINC_FASTEST, 1, &error));
}

std::optional<QByteArray> BuddyPCM16AudioConverter::convertToPCM16Data(
    const QAudioFormat &format, const void *data, qsizetype byteCount)
{
    // The key is built on every call, but the converter is rebuilt only on the first call or after
    // a format change.
    const QString description = formatDescription(format);
    if (!m_currentInputFormatDescription || *m_currentInputFormatDescription != description) {
        rebuildConverter(format);
        m_currentInputFormatDescription = description;
    }
    if (!m_audioConverter || !data) {
        return std::nullopt;
    }

    const int channels = format.channelCount();
    // Bytes that do not fill a whole frame are dropped. For example, 4102 bytes at 4 bytes per
    // frame give 1025 frames.
    const qsizetype frames = byteCount / format.bytesPerFrame();
    if (frames <= 0) {
        return std::nullopt;
    }

    m_monoInput.resize(size_t(frames));
    switch (format.sampleFormat()) {
    // 8-bit samples are centred on 128: 0 maps to -1.0, 128 to 0 and 255 to about 0.992.
    case QAudioFormat::UInt8:
        downmix<quint8>(
            data, frames, channels, m_monoInput.data(), [](quint8 s) { return (float(s) - 128.0f) / 128.0f; });
        break;
    case QAudioFormat::Int16:
        downmix<qint16>(data, frames, channels, m_monoInput.data(), [](qint16 s) { return float(s) / 32768.0f; });
        break;
    case QAudioFormat::Int32:
        downmix<qint32>(
            data, frames, channels, m_monoInput.data(), [](qint32 s) { return float(double(s) / 2147483648.0); });
        break;
    case QAudioFormat::Float:
        // NaN or infinite samples become silence so they never reach the resampler.
        downmix<float>(data, frames, channels, m_monoInput.data(), [](float s) { return std::isfinite(s) ? s : 0.0f; });
        break;
    case QAudioFormat::Unknown:
    case QAudioFormat::NSampleFormats:
        return std::nullopt;
    }

    const double ratio = double(m_targetAudioFormat.sampleRate()) / m_inputSampleRate;
    const qsizetype capacity = outputCapacityFrames(frames, m_inputSampleRate, m_targetAudioFormat.sampleRate());
    m_resampled.resize(size_t(capacity));

    SRC_DATA job {};
    job.data_in = m_monoInput.data();
    job.input_frames = long(frames);
    job.data_out = m_resampled.data();
    job.output_frames = long(capacity);
    job.src_ratio = ratio;
    // Never the end of input: the filter keeps its history for the next buffer.
    job.end_of_input = 0;
    if (src_process(m_audioConverter.get(), &job) != 0) {
        return std::nullopt;
    }
    // With end_of_input off, the resampler may hold frames back, so a short buffer can produce
    // nothing. That case gives none rather than an empty block.
    const qsizetype produced = job.output_frames_gen;
    if (produced <= 0) {
        return std::nullopt;
    }

    QByteArray bytes(produced * qsizetype(sizeof(qint16)), Qt::Uninitialized);
    auto *out = reinterpret_cast<qint16 *>(bytes.data());
    // Floats in the range -1 to 1 are scaled to 16-bit samples. The next line converts them in
    // place to little-endian, which changes nothing on a little-endian host.
    src_float_to_short_array(m_resampled.data(), out, int(produced));
    qToLittleEndian<qint16>(out, produced, out);
    return bytes;
}
