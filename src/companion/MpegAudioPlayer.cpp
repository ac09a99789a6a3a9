#include "companion/MpegAudioPlayer.h"

#include <QMetaObject>

#include <mpg123.h>
#include <mutex>

namespace {

// About a quarter of a second at 44.1 kHz stereo before playback starts, then about a second per slice:
// each slice stays far below a frame's worth of main-thread time.
constexpr qsizetype kStartBytes = 44100;
constexpr qsizetype kSliceBytes = 176400;

void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

} // namespace

struct MpegAudioPlayer::Decoder {
    mpg123_handle *handle = nullptr;
    long rate = 0;
    int channels = 0;

    ~Decoder()
    {
        if (handle) {
            mpg123_close(handle);
            mpg123_delete(handle);
        }
    }
};

MpegAudioPlayer::MpegAudioPlayer(QByteArray data, std::unique_ptr<AudioOutput> output, QObject *parent)
    : QObject(parent)
    , m_data(std::move(data))
    , m_output(std::move(output))
{
    connect(m_output.get(), &AudioOutput::playingChanged, this, &MpegAudioPlayer::playingChanged);
}

MpegAudioPlayer::~MpegAudioPlayer()
{
    m_output->disconnect(this);
    m_output->stop();
}

bool MpegAudioPlayer::prepare(QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error) {
            *error = reason;
        }
        return false;
    };
    initialiseLibrary();
    m_decoder = std::make_unique<Decoder>();
    int status = MPG123_OK;
    m_decoder->handle = mpg123_new(nullptr, &status);
    if (!m_decoder->handle) {
        return fail(QStringLiteral("The audio decoder could not be created"));
    }
    mpg123_param(m_decoder->handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Always 16-bit signed samples, at whatever rate and channel count the clip has.
    mpg123_format_none(m_decoder->handle);
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) {
        mpg123_format(m_decoder->handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_open_feed(m_decoder->handle) != MPG123_OK
        || mpg123_feed(
               m_decoder->handle, reinterpret_cast<const unsigned char *>(m_data.constData()), size_t(m_data.size()))
            != MPG123_OK) {
        return fail(QStringLiteral("The audio data could not be read"));
    }
    QByteArray head;
    decodeSome(kStartBytes, head);
    if (head.isEmpty() || m_decoder->rate <= 0 || m_decoder->channels <= 0) {
        m_decoder.reset();
        return fail(QStringLiteral("The data is not playable audio"));
    }
    m_head = std::move(head);
    m_prepared = true;
    return true;
}

bool MpegAudioPlayer::decodeSome(qsizetype maximumBytes, QByteArray &pcm)
{
    if (!m_decoder || m_decodingFinished) {
        return false;
    }
    QByteArray buffer(16384, Qt::Uninitialized);
    while (pcm.size() < maximumBytes) {
        size_t done = 0;
        const int status = mpg123_read(
            m_decoder->handle, reinterpret_cast<unsigned char *>(buffer.data()), size_t(buffer.size()), &done);
        if (done > 0) {
            pcm.append(buffer.constData(), qsizetype(done));
        }
        if (status == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(m_decoder->handle, &rate, &channels, &encoding);
            // The output is opened once; a clip that changes format midway ends at the change.
            if (m_decoder->rate != 0 && (rate != m_decoder->rate || channels != m_decoder->channels)) {
                m_decodingFinished = true;
                return false;
            }
            m_decoder->rate = rate;
            m_decoder->channels = channels;
            continue;
        }
        if (status != MPG123_OK) {
            // Everything was fed at once, so needing more means the clip is over; anything else is damage.
            m_decodingFinished = true;
            return false;
        }
    }
    return true;
}

bool MpegAudioPlayer::play()
{
    if (!m_prepared || m_stopped) {
        return false;
    }
    if (!m_output->start(int(m_decoder->rate), m_decoder->channels)) {
        return false;
    }
    m_output->write(m_head);
    m_head.clear();
    if (m_decodingFinished) {
        m_output->finishWriting();
    } else {
        QMetaObject::invokeMethod(this, &MpegAudioPlayer::continueDecoding, Qt::QueuedConnection);
    }
    return true;
}

void MpegAudioPlayer::continueDecoding()
{
    if (m_stopped) {
        return;
    }
    QByteArray pcm;
    const bool more = decodeSome(kSliceBytes, pcm);
    if (!pcm.isEmpty()) {
        m_output->write(pcm);
    }
    if (more) {
        QMetaObject::invokeMethod(this, &MpegAudioPlayer::continueDecoding, Qt::QueuedConnection);
    } else {
        m_decoder.reset();
        m_data = QByteArray();
        m_output->finishWriting();
    }
}

void MpegAudioPlayer::stop()
{
    m_stopped = true;
    m_output->stop();
}

bool MpegAudioPlayer::isPlaying() const
{
    return m_output->isPlaying();
}

int MpegAudioPlayer::sampleRate() const
{
    return m_decoder ? int(m_decoder->rate) : 0;
}

int MpegAudioPlayer::channelCount() const
{
    return m_decoder ? m_decoder->channels : 0;
}
