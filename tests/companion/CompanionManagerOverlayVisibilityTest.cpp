// When the cursor buddy goes away: a mode switch or a sign-out that comes while the assistant is busy waits for
// the business to end, a refreshed token changes nothing, a running onboarding counts as busy, and a stopped companion
// shows nothing more.

#include "CompanionManagerFixture.h"

namespace {

using State = CompanionVoiceState;

class CompanionManagerOverlayVisibilityTest : public CompanionManagerFixture
{
protected:
    // A question whose reply is still being spoken when the turn has ended.
    void askAndLetTheTurnEnd(const QString &reply)
    {
        backend.setChatStream({ chatReply(reply) });
        ask(QStringLiteral("what is this"));
        ASSERT_TRUE(
            runUntil([&] { return manager->voiceState() == State::idle && !manager->hasCurrentResponseTask(); }));
        ASSERT_TRUE(audio.latest() && audio.latest()->isPlaying());
        takeOverlayTrace();
    }

    void refreshToken(const QString &userID = QStringLiteral("user-1"))
    {
        AuthSession session = *auth.currentSession();
        session.accessToken = QStringLiteral("token-refreshed");
        session.user.id = userID;
        session.expiresAt = double(scheduler.currentDateTime().toSecsSinceEpoch() + 7200);
        auth.applySession(session);
        scheduler.runPending();
    }

    void signOut()
    {
        auth.applySession(std::nullopt);
        scheduler.runPending();
    }
};

} // namespace

TEST_F(CompanionManagerOverlayVisibilityTest, HiddenModeChosenWhileSpeakingOrPointingFadesOnceThatEnds)
{
    struct Case {
        const char *name;
        QString reply;
        bool points;
    };
    const Case cases[] = {
        { "a spoken reply", QStringLiteral("sure thing"), false },
        { "a reply that points", QStringLiteral("there [POINT:640,512:save]"), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset();
        environment.defaults().remove(CompanionManager::cursorVisibilityModeKey);
        startSignedIn();
        askAndLetTheTurnEnd(c.reply);

        manager->setCursorVisibilityMode(CursorVisibilityMode::hiddenUntilActive);
        scheduler.advance(5s);
        EXPECT_TRUE(takeOverlayTrace().isEmpty()) << "still speaking";
        EXPECT_TRUE(manager->isOverlayVisible());

        audio.latest()->finishPlayback();
        if (c.points) {
            scheduler.advance(5s);
            EXPECT_TRUE(takeOverlayTrace().isEmpty()) << "still pointing";
            manager->clearDetectedElementLocation();
        }
        // A second after speech and pointing have ended (the wait is polled every 0.2 s).
        scheduler.advance(900ms);
        EXPECT_TRUE(takeOverlayTrace().isEmpty());
        scheduler.advance(300ms);
        EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("fade 400") });
        EXPECT_FALSE(manager->isOverlayVisible());
    }
}

TEST_F(CompanionManagerOverlayVisibilityTest, SigningOutWhileBusyHidesTheBuddyOnceTheAssistantIsNoLongerBusy)
{
    startSignedIn();
    askAndLetTheTurnEnd(QStringLiteral("sure thing"));

    signOut();
    scheduler.advance(3s);
    EXPECT_TRUE(takeOverlayTrace().isEmpty()) << "the reply is still being heard";
    EXPECT_TRUE(manager->isOverlayVisible());

    audio.latest()->finishPlayback();
    scheduler.advance(200ms);
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("fade 200") });
    EXPECT_FALSE(manager->isOverlayVisible());

    // Signing in again brings it back.
    signIn();
    scheduler.runPending();
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("show") });
}

TEST_F(CompanionManagerOverlayVisibilityTest, ARunningOnboardingKeepsTheBuddyAndARefreshedTokenIsNoSignIn)
{
    environment.defaults().setString(CompanionManager::cursorVisibilityModeKey, QStringLiteral("hidden_until_active"));
    startSignedIn();
    EXPECT_TRUE(takeOverlayTrace().isEmpty());
    manager->replayOnboarding();
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("show") });

    // During the welcome greeting: a refreshed session of the same user is no change of account.
    scheduler.advance(1s);
    refreshToken();
    scheduler.advance(1s);
    EXPECT_TRUE(takeOverlayTrace().isEmpty());

    // A real sign-out waits for the onboarding: the greeting hands over to the video, then the prompt follows.
    signOut();
    scheduler.advance(2900ms);
    manager->presentOnboardingVideo();
    ASSERT_TRUE(video);
    scheduler.advance(30s);
    EXPECT_TRUE(takeOverlayTrace().isEmpty());
    video->reachEnd();
    scheduler.advance(2350ms);
    ASSERT_TRUE(manager->showOnboardingPrompt());
    scheduler.advance(5s);
    EXPECT_TRUE(takeOverlayTrace().isEmpty()) << "the prompt is still on screen";
    EXPECT_TRUE(manager->isOverlayVisible());

    ASSERT_TRUE(scheduler.advanceUntil([&] { return !manager->showOnboardingPrompt(); }, 20s, 10ms));
    scheduler.advance(200ms);
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("fade 200") });
    EXPECT_FALSE(manager->isOverlayVisible());
}

TEST_F(CompanionManagerOverlayVisibilityTest, OnlyAChangeOfSignedInUserReevaluatesTheBuddy)
{
    startSignedIn();
    takeOverlayTrace();
    // Hidden by the mode after a turn: the transient hide is waiting out its second.
    manager->setCursorVisibilityMode(CursorVisibilityMode::hiddenUntilActive);
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("fade 200") });
    askAndLetTheTurnEnd(QStringLiteral("sure thing"));
    audio.latest()->finishPlayback();
    scheduler.advance(400ms);

    refreshToken();
    EXPECT_TRUE(takeOverlayTrace().isEmpty()) << "a token refresh cut the buddy's last second short";
    scheduler.advance(800ms);
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("fade 400") });

    // Another user is another account.
    manager->setCursorVisibilityMode(CursorVisibilityMode::visible);
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("show") });
    environment.defaults().setBoolean(CompanionManager::hasCompletedOnboardingKey, false);
    refreshToken(QStringLiteral("user-2"));
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("fade 200") });
}

// A sign-in whose news is still queued when the companion stops (the process ending right after it) brings nothing
// back: a window made then would outlive the end, or, with the display gone, break it.
TEST_F(CompanionManagerOverlayVisibilityTest, ASignInStillQueuedWhenTheCompanionStopsShowsNoBuddy)
{
    makeManager().startCompanion();
    scheduler.runPending();
    takeOverlayTrace();

    signIn();
    manager->stopCompanion();
    scheduler.runPending();
    const QStringList trace = takeOverlayTrace();
    EXPECT_FALSE(trace.contains(QStringLiteral("show")) || trace.contains(QStringLiteral("show+wave")))
        << trace.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(manager->isOverlayVisible());
}
