#include "platform/linux/QtAudioOutput.h"

#include "core/Log.h"
#include "platform/NullAudioOutput.h"

#include <QMediaDevices>

using namespace std::chrono_literals;

namespace {
constexpr auto kPumpInterval = 20ms;
}

QtAudioOutput::QtAudioOutput(const QAudioDevice &device, Scheduler &scheduler, QObject *parent)
    : AudioOutput(parent)
    , m_device(device)
    , m_scheduler(scheduler)
{
}

QtAudioOutput::~QtAudioOutput()
{
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->stop();
    }
}

std::unique_ptr<AudioOutput> QtAudioOutput::createForDefaultDevice(Scheduler &scheduler)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        return std::make_unique<NullAudioOutput>(scheduler);
    }
    return std::make_unique<QtAudioOutput>(device, scheduler);
}

bool QtAudioOutput::start(int sampleRate, int channelCount)
{
    // One stream per output: a new stream takes a new output (each speech reply gets its own).
    if (m_started) {
        return false;
    }
    m_started = true;
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channelCount);
    format.setSampleFormat(QAudioFormat::Int16);
    if (sampleRate <= 0 || channelCount <= 0 || !m_device.isFormatSupported(format)) {
        Log::warning(
            QStringLiteral("⚠️ Pemo: audio output refuses %1 Hz, %2 channel(s)").arg(sampleRate).arg(channelCount));
        return false;
    }
    m_sink = std::make_unique<QAudioSink>(m_device, format);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, &QtAudioOutput::handleStateChanged);
    m_sinkInput = m_sink->start();
    if (!m_sinkInput) {
        Log::warning(QStringLiteral("⚠️ Pemo: audio output could not start (error %1)").arg(int(m_sink->error())));
        m_sink.reset();
        return false;
    }
    m_queued.clear();
    m_queuedOffset = 0;
    m_writingFinished = false;
    if (m_paused) {
        m_sink->suspend();
    }
    setPlaying(true);
    return true;
}

void QtAudioOutput::setPaused(bool paused)
{
    if (m_paused == paused) {
        return;
    }
    m_paused = paused;
    if (!m_sink) {
        return;
    }
    if (paused) {
        m_sink->suspend();
    } else {
        m_sink->resume();
        pump();
    }
}

void QtAudioOutput::write(const QByteArray &pcm)
{
    if (!m_sink) {
        return;
    }
    // What the sink already took is dropped: a writer that keeps a few seconds queued while it decodes (a long
    // reply) never lets the queue run dry, and the whole clip would pile up here. Only once it is at least half of
    // the buffer, though: moving what is still queued on every write would cost the whole queue each time.
    if (m_queuedOffset > 0 && m_queuedOffset >= m_queued.size() - m_queuedOffset) {
        m_queued.remove(0, m_queuedOffset);
        m_queuedOffset = 0;
    }
    m_queued.append(pcm);
    pump();
}

void QtAudioOutput::finishWriting()
{
    m_writingFinished = true;
    pump();
    // A sink that already ran dry reports no further state change.
    if (m_sink && m_sink->state() == QAudio::IdleState) {
        handleStateChanged(QAudio::IdleState);
    }
}

void QtAudioOutput::stop()
{
    m_pumpTimer.reset();
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->stop();
        m_sink.reset();
    }
    m_queued.clear();
    m_queuedOffset = 0;
    setPlaying(false);
}

void QtAudioOutput::pump()
{
    if (!m_sink || !m_sinkInput) {
        return;
    }
    const qsizetype pending = m_queued.size() - m_queuedOffset;
    const qsizetype room = std::min<qsizetype>(pending, m_sink->bytesFree());
    if (room > 0) {
        const qint64 written = m_sinkInput->write(m_queued.constData() + m_queuedOffset, room);
        if (written > 0) {
            m_queuedOffset += written;
        }
    }
    if (m_queuedOffset < m_queued.size()) {
        if (!m_pumpTimer.isActive()) {
            m_pumpTimer = ScheduledTimer(m_scheduler, m_scheduler.schedule(kPumpInterval, this, [this] {
                m_pumpTimer = ScheduledTimer();
                pump();
            }));
        }
    } else {
        m_queued.clear();
        m_queuedOffset = 0;
    }
}

void QtAudioOutput::handleStateChanged(QAudio::State state)
{
    if (state != QAudio::IdleState && state != QAudio::StoppedState) {
        return;
    }
    // Idle with more to come is an underrun: the next write starts the sink again.
    const bool drained = m_queuedOffset >= m_queued.size();
    if (state == QAudio::StoppedState || (m_writingFinished && drained)) {
        m_pumpTimer.reset();
        if (m_sink) {
            m_sink->disconnect(this);
            m_sink->stop();
        }
        setPlaying(false);
    }
}

void QtAudioOutput::setPlaying(bool playing)
{
    if (m_playing == playing) {
        return;
    }
    m_playing = playing;
    Q_EMIT playingChanged(playing);
}
