/*
 * Decodes an in-memory MPEG clip with mpg123 and feeds the PCM to an AudioOutput in slices.
 * prepare() builds a Decoder whose MemoryReader serves m_data to mpg123, scans the clip for its
 * length and decodes a head of up to kStartBytes, which also yields rate and channels. play()
 * starts the output with that format, writes the head and schedules continueDecoding() on the
 * Scheduler. Each tick decodes about a second only while the output holds less than decodedAhead,
 * and finishDecoding() drops the decoder and source bytes once decodeSome() reports an end. stop()
 * and the destructor cancel the timer before stopping the output.
 */
#include "companion/MpegAudioPlayer.h"

#include <algorithm>
#include <cstring>
#include <mpg123.h>
#include <mutex>

namespace {

// About a quarter of a second at 44.1 kHz stereo before playback starts (the format is not known yet); then a second
// per slice, which stays far below a frame's worth of main-thread time.
constexpr qsizetype kStartBytes = 44100;

void initialiseLibrary()
{
    // mpg123_init is process-wide; call_once makes any number of players and prepare() calls run
    // it a single time.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// mpg123 reads the clip through these, from memory; seeking lets it measure the clip before playing it.
struct MemoryReader {
    const QByteArray *data = nullptr;
    qsizetype position = 0;

    static ssize_t read(void *handle, void *buffer, size_t count)
    {
        auto *reader = static_cast<MemoryReader *>(handle);
        // Clamps the copy to the bytes left after position, so a read at the end copies nothing
        // and returns 0.
        const qsizetype length = std::min<qsizetype>(qsizetype(count), reader->data->size() - reader->position);
        std::memcpy(buffer, reader->data->constData() + reader->position, size_t(length));
        reader->position += length;
        return ssize_t(length);
    }

    static off_t seek(void *handle, off_t offset, int whence)
    {
        auto *reader = static_cast<MemoryReader *>(handle);
        // whence follows lseek: SEEK_SET counts from 0, SEEK_CUR from the current position,
        // anything else from the end; with 1000 bytes, seek(-200, SEEK_END) lands at 800.
        const qsizetype base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? reader->position : reader->data->size();
        const qsizetype target = base + qsizetype(offset);
        // A target outside 0..size returns -1 and leaves position unchanged.
        if (target < 0 || target > reader->data->size()) {
            return off_t(-1);
        }
        reader->position = target;
        return off_t(target);
    }
};

} // namespace

// Owns the mpg123 handle together with the reader it reads through; rate and channels stay 0 until
// decodeSome() meets a MPG123_NEW_FORMAT status.
struct MpegAudioPlayer::Decoder {
    mpg123_handle *handle = nullptr;
    MemoryReader reader;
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

MpegAudioPlayer::MpegAudioPlayer(
    QByteArray data, std::unique_ptr<AudioOutput> output, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_data(std::move(data))
    , m_output(std::move(output))
    , m_scheduler(scheduler)
{
    connect(m_output.get(), &AudioOutput::playingChanged, this, &MpegAudioPlayer::playingChanged);
}

MpegAudioPlayer::~MpegAudioPlayer()
{
    // The timer goes first so no scheduled continueDecoding() runs during teardown; disconnecting
    // keeps stop() from emitting playingChanged through a player being destroyed.
    m_decodeTimer.reset();
    m_output->disconnect(this);
    m_output->stop();
}

bool MpegAudioPlayer::prepare(QString *error)
{
    // Every failure drops the decoder and leaves m_prepared false, so play() refuses and
    // sampleRate(), channelCount() and bytesPerSecond() return 0.
    const auto fail = [this, error](const QString &reason) {
        m_decoder.reset();
        if (error) {
            *error = reason;
        }
        return false;
    };
    initialiseLibrary();
    m_decoder = std::make_unique<Decoder>();
    // The reader points at m_data, which must stay unchanged until finishDecoding() releases the
    // decoder before clearing it.
    m_decoder->reader.data = &m_data;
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
    // Allows signed 16-bit output at every rate the library lists, mono or stereo, which is why
    // bytesPerSecond() counts 2 bytes per sample per channel.
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) {
        mpg123_format(m_decoder->handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_replace_reader_handle(m_decoder->handle, &MemoryReader::read, &MemoryReader::seek, nullptr) != MPG123_OK
        || mpg123_open_handle(m_decoder->handle, &m_decoder->reader) != MPG123_OK) {
        return fail(QStringLiteral("The audio data could not be read"));
    }
    // Walks the frame headers without decoding them (a few milliseconds for a long reply) for the exact length.
    const bool measured = mpg123_scan(m_decoder->handle) == MPG123_OK;
    // mpg123_length counts samples per channel; after a failed scan samples is negative,
    // m_duration stays 0 and only the cap in decodeSome() bounds the length.
    const off_t samples = measured ? mpg123_length(m_decoder->handle) : off_t(MPG123_ERR);
    QByteArray head;
    // Decoding the head is what delivers the format, so an empty head or a missing rate or channel
    // count means the data is not audio.
    decodeSome(kStartBytes, head);
    if (head.isEmpty() || m_decoder->rate <= 0 || m_decoder->channels <= 0) {
        return fail(QStringLiteral("The data is not playable audio"));
    }
    if (samples > 0) {
        // For example 441000 samples at 44100 Hz give 10000 ms.
        m_duration = std::chrono::milliseconds(qint64(samples) * 1000 / m_decoder->rate);
    }
    if (m_duration > maximumDuration) {
        return fail(QStringLiteral("The audio reply is longer than %1 minutes").arg(maximumDuration.count()));
    }
    m_head = std::move(head);
    m_prepared = true;
    return true;
}

qsizetype MpegAudioPlayer::bytesPerSecond() const
{
    return m_decoder ? qsizetype(m_decoder->rate) * m_decoder->channels * 2 : 0;
}

bool MpegAudioPlayer::decodeSome(qsizetype maximumBytes, QByteArray &pcm)
{
    if (!m_decoder || m_decodingFinished) {
        return false;
    }
    QByteArray buffer(16384, Qt::Uninitialized);
    while (pcm.size() < maximumBytes) {
        // Whatever the measurement said, nothing past the longest reply is decoded.
        if (m_decoder->rate > 0 && m_decodedBytes >= std::chrono::seconds(maximumDuration).count() * bytesPerSecond()) {
            m_decodingFinished = true;
            return false;
        }
        size_t done = 0;
        // Each read is limited to the room left under maximumBytes, so pcm never grows past it.
        const qsizetype wanted = std::min(buffer.size(), maximumBytes - pcm.size());
        const int status
            = mpg123_read(m_decoder->handle, reinterpret_cast<unsigned char *>(buffer.data()), size_t(wanted), &done);
        if (done > 0) {
            pcm.append(buffer.constData(), qsizetype(done));
            m_decodedBytes += qsizetype(done);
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
            // The end of the clip, or damage: either way nothing more can be played.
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
    // A clip decoded whole during prepare() is closed at once, with no timer.
    if (m_decodingFinished) {
        finishDecoding();
        return true;
    }
    // The first slice follows at once, on the event loop, so the start is heard without waiting for it.
    m_decodeTimer = ScheduledTimer(m_scheduler, m_scheduler.schedule(std::chrono::milliseconds(0), this, [this] {
        continueDecoding();
        if (!m_decodingFinished && !m_stopped) {
            m_decodeTimer = ScheduledTimer(
                m_scheduler, m_scheduler.scheduleRepeating(decodeInterval, this, [this] { continueDecoding(); }));
        }
    }));
    return true;
}

void MpegAudioPlayer::continueDecoding()
{
    if (m_stopped || m_decodingFinished) {
        return;
    }
    // With 3 s ahead at 44100 Hz stereo, a tick decodes only while fewer than 529,200 bytes are
    // queued, then adds up to 176,400.
    const qsizetype ahead = qsizetype(decodedAhead.count()) * bytesPerSecond();
    if (m_output->queuedBytes() >= ahead) {
        return;
    }
    QByteArray pcm;
    const bool more = decodeSome(bytesPerSecond(), pcm);
    if (!pcm.isEmpty()) {
        m_output->write(pcm);
    }
    // Every end (exhausted, broken, capped or a format change) finishes writing, so the output
    // plays out what is queued.
    if (!more) {
        finishDecoding();
    }
}

void MpegAudioPlayer::finishDecoding()
{
    m_decodeTimer.reset();
    // The decoder is released before m_data because its reader points into it; sampleRate() and
    // channelCount() return 0 from here on.
    m_decoder.reset();
    m_data = QByteArray();
    m_output->finishWriting();
}

void MpegAudioPlayer::stop()
{
    // m_stopped makes later play() and continueDecoding() calls return at once, so a stopped
    // player cannot be restarted.
    m_stopped = true;
    m_decodeTimer.reset();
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
