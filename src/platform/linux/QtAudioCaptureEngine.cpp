#include "platform/linux/QtAudioCaptureEngine.h"

#include "core/Log.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>

#include <memory>

namespace {

// What a drain waits beyond one buffer's time for the device's last bytes to travel.
constexpr qint64 kDrainTransitMilliseconds = 10;

} // namespace

// Lives on the capture thread and owns the QAudioSource there.
class QtAudioCaptureWorker : public QObject
{
public:
    explicit QtAudioCaptureWorker(QtAudioCaptureEngine &engine)
        : m_engine(engine)
    {
    }

    // The first look at the inputs connects to the sound server and lists its devices.
    void prepare() { (void)QMediaDevices::defaultAudioInput(); }

    std::optional<QString> start()
    {
        if (m_source) {
            return std::nullopt;
        }
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            return QStringLiteral("no microphone was found.");
        }
        const QAudioFormat format = device.preferredFormat();
        if (!format.isValid() || format.bytesPerFrame() <= 0) {
            return QStringLiteral("the microphone reports no usable audio format.");
        }
        auto source = std::make_unique<QAudioSource>(device, format);
        // The device hands over each tap's worth as soon as it has it; a larger buffer only delays the first
        // audio (the sound server keeps more than that for a thread that is late).
        source->setBufferSize(format.bytesForFrames(qint32(m_engine.tapFrameCount())));
        QIODevice *stream = source->start();
        if (!stream || source->error() != QAudio::NoError) {
            return QStringLiteral("the microphone could not be started.");
        }
        QObject::connect(stream, &QIODevice::readyRead, this, [this] { readAvailable(); });
        QObject::connect(source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError) {
                const QString message = QStringLiteral("the microphone stopped delivering audio.");
                Log::warning(QStringLiteral("🎙️ Audio capture: ") + message);
                Q_EMIT m_engine.captureFailed(message);
            }
        });
        m_format = format;
        m_stream = stream;
        m_source = std::move(source);
        m_pending.clear();
        return std::nullopt;
    }

    // Keeps reading until a read comes one buffer's time (and a little transit) after now: by then the device
    // has handed over what it recorded until now. The engine is told on the main thread.
    void beginDrain()
    {
        if (!m_source) {
            return;
        }
        const qint64 bufferMilliseconds = m_format.durationForFrames(qint32(m_engine.tapFrameCount())) / 1000;
        m_drainSince.start();
        m_drainFor = bufferMilliseconds + kDrainTransitMilliseconds;
        m_drainReported = false;
        readAvailable();
    }

    // Reads what the device still holds first; with `deliverRest`, a last part shorter than a buffer goes to the
    // tap as a shorter buffer.
    void stop(bool deliverRest)
    {
        if (!m_source) {
            return;
        }
        m_drainSince.invalidate();
        if (deliverRest) {
            readAvailable();
            const qsizetype wholeFrames
                = m_format.bytesPerFrame() > 0 ? m_pending.size() - m_pending.size() % m_format.bytesPerFrame() : 0;
            if (wholeFrames > 0) {
                m_engine.deliver(m_pending.left(wholeFrames), m_format);
            }
        }
        m_source->disconnect(this);
        m_source->stop();
        m_source.reset();
        m_stream = nullptr;
        m_pending.clear();
        m_format = QAudioFormat();
    }

    QAudioFormat format() const { return m_format; }

private:
    void readAvailable()
    {
        if (!m_stream) {
            return;
        }
        m_pending += m_stream->readAll();
        const qsizetype chunkBytes = qsizetype(m_format.bytesForFrames(qint32(m_engine.tapFrameCount())));
        if (chunkBytes <= 0) {
            return;
        }
        qsizetype offset = 0;
        while (m_pending.size() - offset >= chunkBytes) {
            m_engine.deliver(m_pending.mid(offset, chunkBytes), m_format);
            offset += chunkBytes;
        }
        m_pending.remove(0, offset);
        if (m_drainSince.isValid() && !m_drainReported && m_drainSince.elapsed() >= m_drainFor) {
            m_drainReported = true;
            QMetaObject::invokeMethod(
                &m_engine, [engine = &m_engine] { engine->finishDrain(true); }, Qt::QueuedConnection);
        }
    }

    QtAudioCaptureEngine &m_engine;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_stream = nullptr;
    QAudioFormat m_format;
    QByteArray m_pending;
    QElapsedTimer m_drainSince;
    qint64 m_drainFor = 0;
    bool m_drainReported = false;
};

QtAudioCaptureEngine::QtAudioCaptureEngine(Scheduler &scheduler, QObject *parent)
    : AudioCaptureEngine(parent)
    , m_scheduler(scheduler)
{
    m_thread.setObjectName(QStringLiteral("pemo-audio-capture"));
}

QtAudioCaptureEngine::~QtAudioCaptureEngine()
{
    m_drainedCallbacks.clear();
    stop();
    removeTap();
    if (m_worker) {
        // The worker owns objects of the capture thread; it is destroyed there.
        QtAudioCaptureWorker *worker = m_worker;
        m_worker = nullptr;
        QMetaObject::invokeMethod(
            worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    }
    m_thread.quit();
    m_thread.wait();
}

void QtAudioCaptureEngine::installTap(qsizetype bufferFrameCount, TapBlock block)
{
    std::lock_guard lock(m_tapMutex);
    m_tapFrameCount = bufferFrameCount > 0 ? bufferFrameCount : 1024;
    m_tap = std::move(block);
}

void QtAudioCaptureEngine::removeTap()
{
    std::lock_guard lock(m_tapMutex);
    m_tap = nullptr;
}

void QtAudioCaptureEngine::ensureWorker()
{
    if (!m_thread.isRunning()) {
        m_thread.start();
    }
    if (!m_worker) {
        m_worker = new QtAudioCaptureWorker(*this);
        m_worker->moveToThread(&m_thread);
    }
}

void QtAudioCaptureEngine::prepare()
{
    ensureWorker();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->prepare(); }, Qt::QueuedConnection);
}

std::optional<QString> QtAudioCaptureEngine::start()
{
    if (m_isDraining) {
        finishDrain(true);
    }
    if (m_isRunning) {
        return std::nullopt;
    }
    ensureWorker();
    // The stream opens on the capture thread while the main thread goes on (drawing the listening state): the
    // sound server takes from a few to tens of milliseconds to set it up. Calls that follow are queued behind it.
    const quint64 attempt = ++m_startAttempt;
    m_isRunning = true;
    QMetaObject::invokeMethod(
        m_worker,
        [this, worker = m_worker, attempt] {
            if (std::optional<QString> error = worker->start()) {
                QMetaObject::invokeMethod(
                    this, [this, attempt, message = *error] { startFailed(attempt, message); }, Qt::QueuedConnection);
            }
        },
        Qt::QueuedConnection);
    return std::nullopt;
}

void QtAudioCaptureEngine::startFailed(quint64 attempt, const QString &message)
{
    if (attempt != m_startAttempt || !m_isRunning) {
        return; // stopped, or started again, meanwhile
    }
    Log::warning(QStringLiteral("🎙️ Audio capture: ") + message);
    m_isRunning = false;
    Q_EMIT captureFailed(message);
}

void QtAudioCaptureEngine::stop()
{
    if (m_isDraining) {
        finishDrain(false);
        return;
    }
    if (!m_isRunning || !m_worker) {
        return;
    }
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->stop(false); }, Qt::BlockingQueuedConnection);
    m_isRunning = false;
}

void QtAudioCaptureEngine::drainAndStop(std::function<void()> drained)
{
    if (!m_isRunning || !m_worker) {
        if (drained) {
            drained();
        }
        return;
    }
    if (drained) {
        m_drainedCallbacks.push_back(std::move(drained));
    }
    if (m_isDraining) {
        return;
    }
    m_isDraining = true;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->beginDrain(); }, Qt::QueuedConnection);
    m_drainDeadline
        = ScheduledTimer(m_scheduler, m_scheduler.schedule(drainLimit, this, [this] { finishDrain(true); }));
}

void QtAudioCaptureEngine::finishDrain(bool deliverRest)
{
    if (!m_isDraining) {
        return;
    }
    m_isDraining = false;
    m_drainDeadline.reset();
    QMetaObject::invokeMethod(
        m_worker, [this, deliverRest] { m_worker->stop(deliverRest); }, Qt::BlockingQueuedConnection);
    m_isRunning = false;
    const std::vector<std::function<void()>> callbacks = std::exchange(m_drainedCallbacks, {});
    for (const std::function<void()> &drained : callbacks) {
        drained();
    }
}

QAudioFormat QtAudioCaptureEngine::captureFormat() const
{
    if (!m_isRunning || !m_worker) {
        return {};
    }
    QAudioFormat format;
    QMetaObject::invokeMethod(
        m_worker, [this] { return m_worker->format(); }, Qt::BlockingQueuedConnection, &format);
    return format;
}

void QtAudioCaptureEngine::deliver(const QByteArray &bytes, const QAudioFormat &format)
{
    std::lock_guard lock(m_tapMutex);
    if (m_tap) {
        m_tap(QAudioBuffer(bytes, format));
    }
}

qsizetype QtAudioCaptureEngine::tapFrameCount() const
{
    std::lock_guard lock(m_tapMutex);
    return m_tapFrameCount;
}
