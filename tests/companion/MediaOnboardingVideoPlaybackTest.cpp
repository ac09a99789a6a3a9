#include "companion/MediaOnboardingVideoPlayback.h"

#include "companion/CompanionManager.h"
#include "support/PostedEvents.h"
#include "support/TestEnvironment.h"

#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// A host that never resolves: the video reports a failure (which the companion treats as the end of the video)
// instead of staying silent.
TEST(MediaOnboardingVideoPlaybackTest, AnUnreachableVideoReportsAFailure)
{
    TestEnvironment environment;
    const QUrl url = CompanionManager::onboardingVideoURL(AssistantLanguageOption::english);
    EXPECT_EQ(url.host(), QStringLiteral("stream.pemo.invalid"));
    EXPECT_EQ(url.path().size(), 1 + 47 + 5);
    EXPECT_EQ(
        CompanionManager::onboardingVideoURL(AssistantLanguageOption::latinAmericanSpanish).path().size(), 1 + 45 + 5);

    MediaOnboardingVideoPlayback playback(url);
    QSignalSpy failed(&playback, &OnboardingVideoPlayback::failed);
    playback.setVolume(0);
    playback.play();
    EXPECT_NE(playback.mediaPlayer(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty(); }, 20000));
    EXPECT_EQ(playback.volume(), 0.0F);
    // The player tells of one failure twice (an error and invalid media): it is reported once, also after the player
    // has told of both.
    QMediaPlayer *player = playback.mediaPlayer();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return player->error() != QMediaPlayer::NoError && player->mediaStatus() == QMediaPlayer::InvalidMedia; },
        20000));
    PostedEvents::deliver();
    EXPECT_EQ(failed.size(), 1);
}
