#include "account/AuthManager.h"
#include "app/CompanionAppDelegate.h"
#include "app/CompanionMainWindowManager.h"
#include "app/MenuBarPanelManager.h"
#include "services/AppUpdaterManager.h"
#include "support/FakeLoginItem.h"
#include "support/FakeUpdater.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

namespace {

// Records the order in which launch touches each part.
class DelegateFixture : public ::testing::Test
{
protected:
    DelegateFixture()
    {
        auto updater = std::make_unique<FakeUpdater>();
        fakeUpdater = updater.get();
        updaterManager = std::make_unique<AppUpdaterManager>(std::move(updater));
    }

    CompanionAppDelegate::Parts parts(bool moveAccepted)
    {
        CompanionAppDelegate::Parts p;
        p.authManager = &auth;
        p.appUpdaterManager = updaterManager.get();
        p.loginItem = &loginItem;
        p.moveToApplicationsIfOffered = [this, moveAccepted] {
            trace << QStringLiteral("move check");
            return moveAccepted;
        };
        p.setUpAnalytics = [this] { trace << QStringLiteral("analytics"); };
        p.startCompanion = [this] { trace << QStringLiteral("start companion"); };
        p.stopCompanion = [this] { trace << QStringLiteral("stop companion"); };
        p.refreshAllPermissions = [this] { trace << QStringLiteral("refresh permissions"); };
        p.makeMenuBarPanelManager = [this] {
            trace << QStringLiteral("panel");
            return std::unique_ptr<MenuBarPanelManager>();
        };
        p.makeMainWindowManager = [this] {
            trace << QStringLiteral("main window manager");
            return std::unique_ptr<CompanionMainWindowManager>();
        };
        return p;
    }

    TestEnvironment environment;
    VirtualScheduler scheduler;
    AuthManager auth{nullptr, scheduler};
    FakeUpdater *fakeUpdater = nullptr;
    std::unique_ptr<AppUpdaterManager> updaterManager;
    FakeLoginItem loginItem;
    QStringList trace;
};

} // namespace

TEST_F(DelegateFixture, LaunchRunsItsStepsInOrderAndAMoveEndsItEarly)
{
    {
        LogCapture log;
        environment.setInfoPlist({{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")}});
        CompanionAppDelegate delegate(parts(false));
        EXPECT_TRUE(delegate.applicationDidFinishLaunching());
        EXPECT_EQ(trace, (QStringList{QStringLiteral("move check"), QStringLiteral("analytics"), QStringLiteral("panel"),
                                      QStringLiteral("main window manager"), QStringLiteral("start companion")}));
        EXPECT_FALSE(auth.isLoadingInitialSession()); // started: without a client the signed-out state is applied
        EXPECT_EQ(fakeUpdater->startCount, 1);
        EXPECT_EQ(loginItem.registerCount, 1);
        EXPECT_EQ(log.lines().mid(0, 2),
                  (QStringList{QStringLiteral("🎯 Pemo: Starting..."), QStringLiteral("🎯 Pemo: Version 2.1")}));
        EXPECT_TRUE(log.contains(QStringLiteral("🎯 Pemo: Registered as login item")));
        EXPECT_TRUE(environment.defaults().contains(QStringLiteral("NSInitialToolTipDelay")));
        EXPECT_EQ(environment.defaults().integer(QStringLiteral("NSInitialToolTipDelay")), 0);
    }

    trace.clear();
    loginItem.currentStatus = LoginItem::Status::notRegistered;
    loginItem.registerCount = 0;
    CompanionAppDelegate moved(parts(true));
    EXPECT_FALSE(moved.applicationDidFinishLaunching());
    EXPECT_EQ(trace, QStringList{QStringLiteral("move check")});
    EXPECT_EQ(fakeUpdater->startCount, 1);
    EXPECT_EQ(loginItem.registerCount, 0);
    EXPECT_EQ(moved.mainWindowManager(), nullptr);

    // Life-cycle events after a launch that stopped show nothing but still refresh permissions.
    trace.clear();
    moved.applicationDidBecomeActive();
    EXPECT_TRUE(moved.applicationShouldHandleReopen());
    EXPECT_FALSE(moved.applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_EQ(trace, QStringList{QStringLiteral("refresh permissions")});
}

TEST_F(DelegateFixture, LoginItemIsRegisteredUnlessEnabledAndAFailureIsOnlyLogged)
{
    struct Case {
        LoginItem::Status status;
        std::optional<QString> error;
        int registrations;
        const char *logged;
    };
    const Case cases[] = {
        {LoginItem::Status::enabled, std::nullopt, 0, nullptr},
        {LoginItem::Status::notRegistered, std::nullopt, 1, "🎯 Pemo: Registered as login item"},
        {LoginItem::Status::requiresApproval, std::nullopt, 1, "🎯 Pemo: Registered as login item"},
        {LoginItem::Status::notFound, QStringLiteral("no executable"), 1,
         "⚠️ Pemo: Failed to register as login item: no executable"},
    };
    for (const Case &c : cases) {
        LogCapture log;
        loginItem.currentStatus = c.status;
        loginItem.registerError = c.error;
        loginItem.registerCount = 0;
        CompanionAppDelegate delegate(parts(false));
        delegate.registerLoginItem();
        EXPECT_EQ(loginItem.registerCount, c.registrations);
        if (c.logged) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << c.logged;
        } else {
            EXPECT_FALSE(log.contains(QStringLiteral("login item")));
        }
    }
}

TEST_F(DelegateFixture, TerminationCancelsWebSignInThenStopsTheCompanion)
{
    CompanionAppDelegate delegate(parts(false));
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    trace.clear();
    delegate.applicationWillTerminate();
    EXPECT_EQ(trace, QStringList{QStringLiteral("stop companion")});
    EXPECT_FALSE(auth.isPerformingAuthenticationRequest());

    // An empty URL list does nothing; other lists reach the auth manager, each URL in its own task (without a
    // hosted-auth client it answers with its "not configured" message).
    delegate.applicationOpenURLs({});
    scheduler.runPending();
    EXPECT_FALSE(auth.lastErrorMessage().has_value());
    delegate.applicationOpenURLs({QUrl(QStringLiteral("pemo://auth-callback?code=1"))});
    EXPECT_FALSE(auth.lastErrorMessage().has_value()); // not handled inline
    scheduler.runPending();
    EXPECT_TRUE(auth.lastErrorMessage().has_value());
}
