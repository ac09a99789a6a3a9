// The real QAudioSource on the harness's sound server, which hears what is played into the virtual speaker.

#include "platform/linux/QtAudioCaptureEngine.h"
#include "support/SpokenTestAudio.h"
#include "support/XvfbDesktop.h"

#include <QAudioBuffer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

using XvfbDesktop::hasVirtualMicrophone;

TEST(QtAudioCaptureEngineXvfb, DeliversBuffersOf1024FramesOnItsOwnThread)
{
    if (!hasVirtualMicrophone()) {
        GTEST_SKIP() << "needs the virtual microphone of scripts/xvfb-suite";
    }
    QtAudioCaptureEngine engine;
    std::mutex mutex;
    std::set<qsizetype> frameCounts;
    std::atomic<int> buffers { 0 };
    std::atomic<bool> onMainThread { false };
    QThread *mainThread = QThread::currentThread();
    // The tap runs on the capture thread while the test reads from the main one, so the set sits
    // behind the mutex and the counters are atomic; onMainThread can only turn true, so a single
    // call on the main thread is enough to fail the test.
    engine.installTap(1024, [&](const QAudioBuffer &buffer) {
        std::lock_guard lock(mutex);
        frameCounts.insert(buffer.frameCount());
        onMainThread = onMainThread || QThread::currentThread() == mainThread;
        ++buffers;
    });
    ASSERT_EQ(engine.start(), std::nullopt);
    EXPECT_TRUE(engine.isRunning());
    EXPECT_TRUE(engine.captureFormat().isValid());
    // Waiting for five buffers shows that capture keeps flowing, so the frame-count and thread
    // checks below rest on more than one delivery.
    EXPECT_TRUE(QTest::qWaitFor([&] { return buffers.load() >= 5; }, 20000));
    engine.stop();
    engine.removeTap();
    const int after = buffers.load();
    // The count taken before this 100 ms pause must not move: any buffer still in flight after
    // stop and removeTap would raise it.
    QTest::qWait(100);
    EXPECT_EQ(buffers.load(), after) << "nothing arrives after stop and removeTap";
    std::lock_guard lock(mutex);
    // Every buffer must hold exactly 1024 frames; a set such as {1024, 512} means a short buffer
    // got through.
    EXPECT_EQ(frameCounts, std::set<qsizetype> { 1024 });
    EXPECT_FALSE(onMainThread.load());
}

TEST(QtAudioCaptureEngineXvfb, SoundMadeJustBeforeTheDrainReachesTheTap)
{
    if (!hasVirtualMicrophone()) {
        GTEST_SKIP() << "needs the virtual microphone of scripts/xvfb-suite";
    }
    QtAudioCaptureEngine engine;
    std::mutex mutex;
    float loudest = 0;
    std::atomic<int> buffers { 0 };
    engine.installTap(1024, [&](const QAudioBuffer &buffer) {
        const QAudioFormat format = buffer.format();
        const auto *bytes = buffer.constData<char>();
        float peak = 0;
        // Peak of the absolute normalized sample over the buffer: the pointer steps a whole frame
        // at a time, so only each frame's first sample is read.
        for (qsizetype frame = 0; frame < buffer.frameCount(); ++frame) {
            peak = std::max(peak, std::abs(format.normalizedSampleValue(bytes + frame * format.bytesPerFrame())));
        }
        std::lock_guard lock(mutex);
        loudest = std::max(loudest, peak);
        ++buffers;
    });
    ASSERT_EQ(engine.start(), std::nullopt);
    // Five warm-up buffers make sure the input is really open before the click is played, so the
    // click cannot be lost to a slow start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return buffers.load() >= 5; }, 20000));

    // Quiet, then a short loud click at the very end: the last thing said before the keys go up.
    SpokenTestAudio::Recording click;
    click.sampleRate = 48000;
    // Half a second of silence (24000 samples) followed by 10 ms (480 samples) of a square wave
    // whose sign flips every 24 samples, at 30000 of 32767, which is about 0.92 once normalized.
    const int quietSamples = 48000 / 2;
    const int clickSamples = 48000 / 100;
    // Two bytes per 16-bit sample, all zero, so everything before the click is silence.
    click.pcm16 = QByteArray((quietSamples + clickSamples) * 2, '\0');
    auto *samples = reinterpret_cast<qint16 *>(click.pcm16.data());
    for (int i = 0; i < clickSamples; ++i) {
        samples[quietSamples + i] = (i / 24) % 2 == 0 ? 30000 : -30000;
    }
    QTemporaryDir directory;
    const QString played = directory.filePath(QStringLiteral("click.wav"));
    ASSERT_TRUE(SpokenTestAudio::writeWav(played, click));
    {
        std::lock_guard lock(mutex);
        // The peak from the warm-up buffers is cleared here, so only sound captured during and
        // after playback counts.
        loudest = 0;
    }
    QProcess player;
    player.start(QStringLiteral("paplay"), { played });
    ASSERT_TRUE(player.waitForStarted(20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 20000));

    bool drained = false;
    // The callback only sets the flag; the test then polls the flag and expects capture to have
    // stopped by the time it is set.
    engine.drainAndStop([&] { drained = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return drained; }, 20000));
    EXPECT_FALSE(engine.isRunning());
    engine.removeTap();
    std::lock_guard lock(mutex);
    // The 0.5 threshold lies well below the click's peak of about 0.92, so some attenuation along
    // the way still passes.
    EXPECT_GT(loudest, 0.5f) << "the click played just before the drain reached the tap";
}
