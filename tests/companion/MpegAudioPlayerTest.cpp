// Playing a speech reply: the clip is measured before it plays, refused past the longest reply, and decoded as it
// plays rather than all ahead.

#include "companion/MpegAudioPlayer.h"

#include "support/FakeAudioOutput.h"
#include "support/FakeBackendServer.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr qsizetype kBytesPerSecond = 22050 * 2; // the sample is 22.05 kHz mono

} // namespace

TEST(MpegAudioPlayerTest, ALongClipIsDecodedAsItPlaysNeverFarAhead)
{
    VirtualScheduler scheduler;
    auto log = std::make_shared<FakeAudioOutput::Log>();
    auto output = std::make_unique<FakeAudioOutput>(log);
    FakeAudioOutput *device = output.get();
    MpegAudioPlayer player(FakeBackendServer::longSpeechMp3(60), std::move(output), scheduler);
    QString error;
    ASSERT_TRUE(player.prepare(&error)) << error.toStdString();
    EXPECT_NEAR(double(player.duration().count()), 60'000.0, 600.0);
    ASSERT_TRUE(player.play());

    // However long the device takes, decoding stops a few seconds ahead of it.
    scheduler.advance(5s);
    const qsizetype ahead = (MpegAudioPlayer::decodedAhead.count() + 1) * kBytesPerSecond;
    EXPECT_GE(log->pcm.size(), MpegAudioPlayer::decodedAhead.count() * kBytesPerSecond);
    EXPECT_LE(log->pcm.size(), ahead);
    EXPECT_FALSE(log->writingFinished);

    // As the device plays, the rest follows, a slice at a time, and the whole clip arrives once.
    qsizetype mostQueued = 0;
    for (int tick = 0; tick < 4 * 70 && !log->writingFinished; ++tick) {
        device->consume(kBytesPerSecond / 4);
        scheduler.advance(MpegAudioPlayer::decodeInterval);
        mostQueued = std::max(mostQueued, device->queuedBytes());
    }
    EXPECT_TRUE(log->writingFinished);
    EXPECT_LE(mostQueued, ahead);
    EXPECT_NEAR(double(log->pcm.size()) / kBytesPerSecond, 60.0, 0.6);
    EXPECT_TRUE(player.isPlaying());
}

TEST(MpegAudioPlayerTest, AClipLongerThanAnyReplyIsRefusedBeforeItPlays)
{
    // A small body that would decode to more sound than a reply can be: about 2.4 MB for ten minutes and a bit.
    const int tooLong = int(std::chrono::seconds(MpegAudioPlayer::maximumDuration).count()) + 5;
    const QByteArray clip = FakeBackendServer::longSpeechMp3(tooLong);
    auto log = std::make_shared<FakeAudioOutput::Log>();
    VirtualScheduler scheduler;
    MpegAudioPlayer player(clip, std::make_unique<FakeAudioOutput>(log), scheduler);
    QString error;
    EXPECT_FALSE(player.prepare(&error));
    EXPECT_EQ(error, QStringLiteral("The audio reply is longer than 10 minutes"));
    EXPECT_FALSE(player.play());
    EXPECT_EQ(log->starts, 0);
    EXPECT_TRUE(log->pcm.isEmpty());

    // Just under the limit plays.
    MpegAudioPlayer shorter(FakeBackendServer::longSpeechMp3(590), std::make_unique<FakeAudioOutput>(log), scheduler);
    EXPECT_TRUE(shorter.prepare(&error));
}
