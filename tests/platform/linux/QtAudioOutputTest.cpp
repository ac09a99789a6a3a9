/*
 * Checks that the default-device factory gives a QtAudioOutput when a device exists and a
 * NullAudioOutput otherwise. With a device, it plays a short tone until the output reports it is
 * no longer playing. It then checks that the same output refuses a second start and that a fresh
 * output can be stopped partway through.
 */
#include "platform/linux/QtAudioOutput.h"

#include "platform/NullAudioOutput.h"

#include <QMediaDevices>
#include <QTest>

#include <cmath>
#include <gtest/gtest.h>

namespace {

// A third of a second of a quiet tone, 24 kHz mono.
QByteArray tone()
{
    // 24000 / 3 = 8000 mono samples at 2 bytes each, 16000 bytes; an amplitude of 2000 out of
    // 32767 keeps the tone quiet.
    QByteArray pcm(24000 / 3 * 2, Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(pcm.data());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i) {
        samples[i] = qint16(2000 * std::sin(double(i) * 0.1));
    }
    return pcm;
}

} // namespace

TEST(QtAudioOutputTest, PlaysOnTheDefaultDeviceOrKeepsTimeWithoutOne)
{
    std::unique_ptr<AudioOutput> output = QtAudioOutput::createForDefaultDevice(Scheduler::system());
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        // No sound server here: the silent stand-in takes its place.
        EXPECT_NE(dynamic_cast<NullAudioOutput *>(output.get()), nullptr);
        GTEST_SKIP() << "no audio output device (the end-to-end suite provides a sound server)";
    }
    ASSERT_NE(dynamic_cast<QtAudioOutput *>(output.get()), nullptr);

    ASSERT_TRUE(output->start(24000, 1));
    output->write(tone());
    output->finishWriting();
    EXPECT_TRUE(output->isPlaying());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !output->isPlaying(); }, 15000));

    // Once its one run has finished, the same output turns down a second start.
    EXPECT_FALSE(output->start(24000, 1));

    auto another = QtAudioOutput::createForDefaultDevice(Scheduler::system());
    ASSERT_TRUE(another->start(24000, 1));
    // Twenty copies come to about 6.7 seconds, so stop arrives mid-playback and must end it at
    // once.
    another->write(tone().repeated(20));
    another->stop();
    EXPECT_FALSE(another->isPlaying());
}
