/*
 * Tests the onboarding flow that the companion manager drives: the welcome that shows the buddy,
 * the video with its timed fades, volume ramp and pointing demo, and the typed prompt that follows
 * the video. Each test starts a signed-in manager from the shared fixture, then moves the
 * fixture's scheduler clock, the fake video player and the fake backend step by step. The checks
 * are on the manager's state, the overlay trace and the analytics events. Escape, a failure, a
 * second presentation or an unconfigured video each end the video early, and push-to-talk is
 * blocked while it shows.
 */
#include "CompanionManagerFixture.h"
#include "core/NotificationCenter.h"
#include "support/LogCapture.h"
#include "support/PostedEvents.h"

#include <QLineEdit>

namespace {

using State = CompanionVoiceState;

class CompanionManagerOnboardingTest : public CompanionManagerFixture
{
protected:
    // Keeps only the analytics events whose names begin with "onboarding", so push-to-talk and
    // permission events from the same run do not disturb the expected lists.
    QStringList onboardingEvents()
    {
        QStringList events = analyticsEvents();
        events.removeIf([](const QString &event) { return !event.startsWith(QStringLiteral("onboarding")); });
        return events;
    }
};

} // namespace

TEST_F(CompanionManagerOnboardingTest, StartAndReplayShowTheWelcome)
{
    // Without the completion flag the start does not show the buddy, so the first "show" in the
    // trace can only come from startOnboarding.
    environment.defaults().remove(CompanionManager::hasCompletedOnboardingKey);
    startSignedIn();
    EXPECT_TRUE(takeOverlayTrace().isEmpty()); // not onboarded: no buddy yet
    int dismissals = 0;
    NotificationCenter::defaultCenter().observe(
        Notifications::pemoDismissPanel, manager.get(), [&](const QVariantMap &) { ++dismissals; });

    // startOnboarding posts one pemoDismissPanel notification, sets the completion flag and shows
    // the overlay.
    manager->startOnboarding();
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(environment.defaults().boolean(CompanionManager::hasCompletedOnboardingKey));
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("show") });
    EXPECT_TRUE(manager->isOverlayVisible());

    environment.defaults().remove(CompanionManager::hasCompletedOnboardingKey);
    // The flag is removed first so the next check shows that replayOnboarding dismisses the panel
    // and shows the buddy without setting the flag again.
    manager->replayOnboarding();
    EXPECT_EQ(dismissals, 2);
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("show") });
    EXPECT_FALSE(environment.defaults().contains(CompanionManager::hasCompletedOnboardingKey));
    EXPECT_EQ(onboardingEvents(),
        (QStringList { QStringLiteral("onboarding_started"), QStringLiteral("onboarding_replayed") }));
}

TEST_F(CompanionManagerOnboardingTest, VideoDemoAndPromptFollowTheirTimings)
{
    startSignedIn();
    manager->presentOnboardingVideo();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->url.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(video->url.path().endsWith(QStringLiteral(".m3u8")));
    EXPECT_TRUE(video->isPlaying);
    EXPECT_TRUE(manager->showOnboardingVideo());
    EXPECT_EQ(manager->onboardingVideoOpacity(), 0.0);
    EXPECT_EQ(video->volume(), 0.0F);

    // The video fades in over 200 ms. The volume starts at 0 and rises to about 0.5 at 1.2 s and
    // to 1.0 at 2.2 s.
    scheduler.advance(200ms);
    EXPECT_EQ(manager->onboardingVideoOpacity(), 1.0);
    scheduler.advance(1000ms);
    EXPECT_NEAR(video->volume(), 0.5F, 0.01F);
    scheduler.advance(1000ms);
    EXPECT_EQ(video->volume(), 1.0F);

    // Forty seconds in, the buddy points at something on the screen under the mouse.
    backend.setChatStream({ chatReply(QStringLiteral("ooh, a teal wall [POINT:640,512:wall]")) });
    // The demo fires when playback crosses 40 s: 39999 ms is before it, 40000 ms fires it, and
    // 41000 ms must not fire it again, so exactly one /chat request is expected.
    video->setPosition(39999ms);
    video->setPosition(40000ms);
    video->setPosition(41000ms);
    ASSERT_TRUE(runUntil([&] { return manager->pointingTarget().screenLocation.has_value(); }));
    // The reply's point is placed on the display under the mouse, here the right half (x 1000 to
    // 2000) of the fake screen, at (1500, 400). The tag is removed from the caption.
    EXPECT_EQ(manager->pointingTarget(),
        (PointingTarget { QPointF(1500, 400), QRectF(1000, 0, 1000, 800), QStringLiteral("ooh, a teal wall") }));
    ASSERT_EQ(backend.requests(QStringLiteral("/chat")).size(), 1);
    const QJsonObject demo = chatBody(0);
    EXPECT_EQ(demo.value(QStringLiteral("max_tokens")).toInt(), 1024);
    EXPECT_TRUE(demo.value(QStringLiteral("system"))
                    .toString()
                    .contains(QStringLiteral("quirky 3-6 word observation about "
                                             "the specific thing you picked in english. something fun")));
    EXPECT_EQ(demo.value(QStringLiteral("messages")).toArray().size(), 1);
    // The demo request stays outside the conversation: the voice state remains idle and no history
    // is kept.
    EXPECT_EQ(manager->voiceState(), State::idle);
    EXPECT_TRUE(manager->conversationHistory().isEmpty());

    // The end of the video fades it out over 2 s, tears it down 50 ms later, and the prompt follows 0.3 s on.
    video->reachEnd();
    scheduler.runPending();
    EXPECT_FALSE(video->isPlaying);
    EXPECT_EQ(manager->onboardingVideoOpacity(), 0.0);
    EXPECT_EQ(manager->onboardingVideoAnimationDuration(), 2.0);
    // The end fades the video over 2 s and tears it down at 2050 ms. At 2049 ms it is still shown,
    // and 1 ms later the player is gone.
    scheduler.advance(2049ms);
    EXPECT_TRUE(manager->showOnboardingVideo());
    scheduler.advance(1ms);
    EXPECT_FALSE(manager->showOnboardingVideo());
    EXPECT_EQ(manager->onboardingVideoPlayer(), nullptr);
    // The prompt appears 300 ms after the teardown, 2350 ms after the end.
    scheduler.advance(299ms);
    EXPECT_FALSE(manager->showOnboardingPrompt());
    scheduler.advance(1ms);
    EXPECT_TRUE(manager->showOnboardingPrompt());
    EXPECT_EQ(manager->onboardingPromptOpacity(), 1.0);

    const QString full = QStringLiteral("press ctrl + alt and introduce yourself");
    // The prompt text is typed at 30 ms per character: 5 steps give the first 5 characters, and
    // full.size() steps give the whole text.
    scheduler.advance(30ms * 5);
    EXPECT_EQ(manager->onboardingPromptText(), full.left(5));
    scheduler.advance(30ms * (full.size() - 5));
    EXPECT_EQ(manager->onboardingPromptText(), full);
    // The full prompt stays for 10 s, fades at exactly 10000 ms, is hidden 350 ms later and its
    // text is cleared.
    scheduler.advance(9999ms);
    EXPECT_EQ(manager->onboardingPromptOpacity(), 1.0);
    scheduler.advance(1ms);
    EXPECT_EQ(manager->onboardingPromptOpacity(), 0.0);
    scheduler.advance(350ms);
    EXPECT_FALSE(manager->showOnboardingPrompt());
    EXPECT_EQ(manager->onboardingPromptText(), QString());

    EXPECT_EQ(onboardingEvents(),
        (QStringList { QStringLiteral("onboarding_demo_triggered"), QStringLiteral("onboarding_video_completed") }));
}

TEST_F(CompanionManagerOnboardingTest, EscapeDismissesTheVideoOnceWithoutCompletion)
{
    startSignedIn();
    manager->presentOnboardingVideo();
    // The second Escape changes nothing. The 0.3 s dismissal fade shows that Escape takes a
    // shorter path than the 2 s fade after the end.
    escape();
    escape();
    EXPECT_EQ(manager->onboardingVideoAnimationDuration(), 0.3);
    scheduler.advance(350ms);
    EXPECT_FALSE(manager->showOnboardingVideo());
    // After an Escape the prompt still follows, 300 ms after the 350 ms teardown. No completion
    // event is recorded because the video never reached its end.
    scheduler.advance(300ms);
    EXPECT_TRUE(manager->showOnboardingPrompt());
    // Escape without the video is no longer the video's.
    escape();
    EXPECT_EQ(onboardingEvents(), QStringList());
}

TEST_F(CompanionManagerOnboardingTest, EscapeInTheApplicationsOwnWindowsDismissesTheVideo)
{
    startSignedIn();
    QLineEdit field;
    manager->presentOnboardingVideo();
    // While the video shows, Escape is caught even when it is typed in one of the application's
    // own widgets.
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_EQ(manager->onboardingVideoAnimationDuration(), 0.3);
    scheduler.advance(350ms);
    EXPECT_FALSE(manager->showOnboardingVideo());
    // Once the video is gone the key reaches the window again.
    field.setText(QStringLiteral("x"));
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_EQ(field.text(), QStringLiteral("xa"));
}

TEST_F(CompanionManagerOnboardingTest, DemoIsSkippedMidTurnButStillCounted)
{
    startSignedIn();
    manager->presentOnboardingVideo();
    dictation->setRecording(true);
    scheduler.runPending();
    ASSERT_EQ(manager->voiceState(), State::listening);
    // Reaching 40 s while the user is listening sends no demo request, yet
    // onboarding_demo_triggered is still recorded.
    video->setPosition(40s);
    EXPECT_TRUE(runUntil([&] { return true; }));
    EXPECT_EQ(backend.requests(QStringLiteral("/chat")).size(), 0);
    EXPECT_EQ(onboardingEvents(), QStringList { QStringLiteral("onboarding_demo_triggered") });
}

TEST_F(CompanionManagerOnboardingTest, AVideoThatFailsReleasesPushToTalk)
{
    startSignedIn();
    manager->presentOnboardingVideo();
    // A press while the video plays starts no dictation. The player's failure dismisses the video,
    // and the next press then starts dictation.
    press();
    EXPECT_EQ(dictation->starts, 0);
    video->fail(QStringLiteral("host not found"));
    scheduler.advance(350ms);
    EXPECT_FALSE(manager->showOnboardingVideo());
    press();
    EXPECT_EQ(dictation->starts, 1);
}

TEST_F(CompanionManagerOnboardingTest, PresentingAgainReplacesThePreviousVideo)
{
    startSignedIn();
    manager->presentOnboardingVideo();
    // QPointer becomes null if the first player is destroyed, so the check accepts either a
    // destroyed or a stopped player.
    QPointer<FakeOnboardingVideoPlayback> first = video;
    manager->presentOnboardingVideo();
    ASSERT_NE(video, first);
    EXPECT_TRUE(!first || !first->isPlaying);
    // The first video's end no longer concerns the manager.
    if (first) {
        first->reachEnd();
    }
    // 3 s is longer than the 2050 ms teardown after an end, so a video still on screen shows the
    // stale end was ignored.
    scheduler.advance(3s);
    EXPECT_TRUE(manager->showOnboardingVideo());
    manager->tearDownOnboardingVideo();
    EXPECT_FALSE(manager->showOnboardingVideo());
}

TEST_F(CompanionManagerOnboardingTest, PushToTalkCancelsAPointingDemoStillWaitingForItsReply)
{
    startSignedIn();
    manager->presentOnboardingVideo();
    // The demo's reply is slow in coming.
    backend.setChatStream({ QByteArray(), chatReply(QStringLiteral("ooh, a teal wall [POINT:640,512:wall]")) }, 400);
    video->setPosition(40s);
    ASSERT_TRUE(runUntil([&] { return backend.requests(QStringLiteral("/chat")).size() == 1; }));
    manager->tearDownOnboardingVideo();

    // The user's first own question begins before the demo's reply lands (Control+Alt held alone until words are heard,
    // so it is one).
    press();
    dictation->setRecording(true);
    hearWords();
    scheduler.runPending();
    // The demo's reply has gone out by now, or its request was given up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.endedChatStreams() == 1; }, 20000));
    scheduler.runPending();
    PostedEvents::deliver();
    EXPECT_FALSE(manager->pointingTarget().screenLocation.has_value()) << "the demo must not move the buddy";
    EXPECT_EQ(manager->voiceState(), State::listening);
}

TEST_F(CompanionManagerOnboardingTest, AnUnconfiguredVideoIsSkippedAtOnceAndAFailureLoggedOnce)
{
    // The built-in placeholder address: no player, push-to-talk free at once, the prompt as after a video.
    environment.setInfoPlist({
        { QStringLiteral("SupabaseURL"), QStringLiteral("https://auth.example.test") },
        { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon-key") },
        { QStringLiteral("WorkerBaseURL"), backend.baseUrl().toString() },
    });
    // This plist has no onboarding video entry, so the video counts as unconfigured.
    EXPECT_FALSE(CompanionManager::isOnboardingVideoConfigured(AssistantLanguageOption::english));
    startSignedIn();
    LogCapture log;
    manager->presentOnboardingVideo();
    EXPECT_FALSE(video);
    EXPECT_FALSE(manager->showOnboardingVideo());
    // An unconfigured video creates no player and logs one line. The prompt still follows after
    // 300 ms, and push-to-talk works at once.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Onboarding video")).size(), 1);
    scheduler.advance(300ms);
    EXPECT_TRUE(manager->showOnboardingPrompt());
    press();
    EXPECT_EQ(dictation->starts, 1);
    release();

    // A configured video that fails is dismissed and logged once, however often the player says so.
    environment.setInfoPlist(baseInfoPlist());
    EXPECT_TRUE(CompanionManager::isOnboardingVideoConfigured(AssistantLanguageOption::latinAmericanSpanish));
    manager->presentOnboardingVideo();
    ASSERT_TRUE(video);
    video->fail(QStringLiteral("host not found"));
    // Two reports of the same failure still give one "Onboarding video failed" log line.
    video->fail(QStringLiteral("host not found"));
    scheduler.runPending();
    EXPECT_EQ(log.lines().filter(QStringLiteral("Onboarding video failed")).size(), 1);
    scheduler.advance(350ms);
    EXPECT_FALSE(manager->showOnboardingVideo());
}
