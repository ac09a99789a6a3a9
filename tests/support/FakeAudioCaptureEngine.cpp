/*
 * Stands in for a microphone engine: a test installs a tap, starts the engine, and pushes scripted
 * buffers through deliver(), which runs the tap on a fresh thread and joins it before returning.
 * start(), stop() and drainAndStop() count their calls and track a running flag. A drain stores
 * its callback in m_drained, and stop() is what fires and clears it, so a held drain ends through
 * finishDrain() or through any plain stop(). The two static helpers build float or 16-bit PCM
 * buffers for deliver().
 */
#include "support/FakeAudioCaptureEngine.h"

#include <thread>

void FakeAudioCaptureEngine::installTap(qsizetype bufferFrameCount, TapBlock block)
{
    m_tapFrameCount = bufferFrameCount;
    m_tap = std::move(block);
}

void FakeAudioCaptureEngine::removeTap()
{
    m_tap = nullptr;
}

std::optional<QString> FakeAudioCaptureEngine::start()
{
    // Counted even when startError makes the start fail, which leaves the engine not running.
    ++startCount;
    if (startError) {
        return startError;
    }
    m_isRunning = true;
    return std::nullopt;
}

void FakeAudioCaptureEngine::stop()
{
    ++stopCount;
    m_isRunning = false;
    // exchange clears m_drained before the call, so isDraining() is already false inside the
    // callback and a second stop() does not run it again.
    if (std::function<void()> drained = std::exchange(m_drained, nullptr)) {
        drained();
    }
}

void FakeAudioCaptureEngine::drainAndStop(std::function<void()> drained)
{
    ++drainCount;
    // Draining an engine that is not running finishes at once and leaves heldAtDrain untouched.
    if (!m_isRunning) {
        if (drained) {
            drained();
        }
        return;
    }
    // A no-op stands in for a null callback so that isDraining() still reports the pending drain.
    m_drained = drained ? std::move(drained) : [] {
    };
    if (!holdDrains) {
        finishDrain();
    }
}

void FakeAudioCaptureEngine::finishDrain()
{
    if (!m_drained) {
        return;
    }
    // The held buffers are emptied even when no tap is installed and deliver() drops them.
    deliver(std::exchange(heldAtDrain, {}));
    stop();
}

bool FakeAudioCaptureEngine::deliver(const std::vector<QAudioBuffer> &buffers)
{
    if (!m_tap) {
        return false;
    }
    TapBlock tap = m_tap;
    // The references stay valid because join() below waits for the thread to end.
    std::thread capture([&tap, &buffers] {
        for (const QAudioBuffer &buffer : buffers) {
            tap(buffer);
        }
    });
    capture.join();
    return true;
}

QAudioBuffer FakeAudioCaptureEngine::constantBuffer(float amplitude, int frames)
{
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    // Four bytes per mono float frame, so the default 1024 frames make 4096 bytes.
    QByteArray bytes(qsizetype(frames) * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto *samples = reinterpret_cast<float *>(bytes.data());
    for (int i = 0; i < frames; ++i) {
        samples[i] = amplitude;
    }
    return QAudioBuffer(bytes, format);
}

std::vector<QAudioBuffer> FakeAudioCaptureEngine::pcm16Buffers(const QByteArray &pcm, int sampleRate)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // 1024 mono 16-bit frames are 2048 bytes, so 5000 bytes of PCM become pieces of 2048, 2048 and
    // 904 bytes.
    const qsizetype chunk = qsizetype(format.bytesForFrames(1024));
    std::vector<QAudioBuffer> buffers;
    for (qsizetype offset = 0; offset < pcm.size(); offset += chunk) {
        QByteArray piece = pcm.mid(offset, chunk);
        // Drops a trailing odd byte; a last piece of one byte becomes empty and is skipped below.
        piece.truncate(piece.size() - piece.size() % 2);
        if (!piece.isEmpty()) {
            buffers.emplace_back(piece, format);
        }
    }
    return buffers;
}
