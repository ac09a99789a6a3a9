#include "mainwindow/MainWindowServiceFixture.h"
#include "mainwindow/NoticeRow.h"
#include "mainwindow/SettingsTabView.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

using Tab = PemoMainWindowView::MainWindowTab;

// The settings tab over the real auth manager talking to the loopback hosted-auth service, past the intake.
class AccountCardServiceTest : public MainWindowServiceFixture
{
protected:
    void SetUp() override
    {
        MainWindowServiceFixture::SetUp();
        UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, true);
    }

    QString notice(const QString &name) { return find<NoticeRow>(name, card())->message(); }
    QWidget *card() { return find(QStringLiteral("settings.card.account")); }
};

} // namespace

TEST_F(AccountCardServiceTest, SignedInSignedOutAndAFailedSignOut)
{
    // Signed out: the notice and "Go to Home", which leads home.
    click(QStringLiteral("sidebar.settings"));
    EXPECT_EQ(notice(QStringLiteral("account.notice")), QStringLiteral("You are not signed in yet."));
    EXPECT_FALSE(shown(QStringLiteral("account.signOut"), card()));
    EXPECT_FALSE(shown(QStringLiteral("account.message"), card()));
    click(QStringLiteral("account.goToHome"), card());
    EXPECT_EQ(view().selectedTab(), Tab::home);

    // Signed in: the e-mail and "Sign out", which is disabled while the request runs.
    QCoro::waitFor(auth().signIn(email, password));
    ASSERT_TRUE(auth().isSignedIn());
    click(QStringLiteral("sidebar.settings"));
    EXPECT_EQ(notice(QStringLiteral("account.notice")), QStringLiteral("Signed in as ada@example.test"));
    EXPECT_FALSE(shown(QStringLiteral("account.goToHome"), card()));
    std::optional<bool> enabledWhileBusy;
    QObject::connect(&auth(), &AuthManager::isPerformingAuthenticationRequestChanged, &view(), [&] {
        if (auth().isPerformingAuthenticationRequest() && !enabledWhileBusy) {
            enabledWhileBusy = find(QStringLiteral("account.signOut"), card())->isEnabled();
        }
    });
    // The service fails the sign-out: the session is gone all the same, and the failure shows in amber.
    server.failNext(
        QStringLiteral("/logout"), 500, QStringLiteral("unexpected_failure"), QStringLiteral("The service is down."));
    click(QStringLiteral("account.signOut"), card());
    ASSERT_TRUE(QTest::qWaitFor([&] { return enabledWhileBusy.has_value(); }, 10000));
    EXPECT_FALSE(*enabledWhileBusy);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(auth().isSignedIn());
    EXPECT_EQ(server.requests(QStringLiteral("/auth/v1/logout")).size(), 1);
    EXPECT_EQ(notice(QStringLiteral("account.notice")), QStringLiteral("You are not signed in yet."));
    EXPECT_TRUE(shown(QStringLiteral("account.goToHome"), card()));
    ASSERT_TRUE(shown(QStringLiteral("account.message"), card()));
    EXPECT_TRUE(find<NoticeRow>(QStringLiteral("account.message"), card())->isError());
    EXPECT_EQ(notice(QStringLiteral("account.message")), auth().lastErrorMessage().value_or(QString()));

    // A notice of the account shows in the secondary tone, in the Spanish card too.
    QCoro::waitFor(auth().sendPasswordReset(email));
    companion().manager().setAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_FALSE(find<NoticeRow>(QStringLiteral("account.message"), card())->isError());
    EXPECT_EQ(notice(QStringLiteral("account.message")), AuthManager::resetSentMessage.spanish);
    EXPECT_EQ(notice(QStringLiteral("account.notice")), QStringLiteral("Todavía no has iniciado sesión."));
    EXPECT_EQ(
        text(QStringLiteral("label"), find(QStringLiteral("account.goToHome"), card())), QStringLiteral("Ir a Inicio"));
}

TEST_F(AccountCardServiceTest, TheExpiredLinkTextGoesWhenTheUserLeavesItsScreen)
{
    // A link nothing waits for, opened while signed out: the form says it has expired.
    const QUrl stray(QStringLiteral("pemo://auth-callback?code=") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    QCoro::waitFor(auth().routeIncomingURL(stray));
    ASSERT_TRUE(shown(QStringLiteral("auth.notice")));
    EXPECT_EQ(find<NoticeRow>(QStringLiteral("auth.notice"))->message(), AuthManager::expiredLinkMessage.english);

    // Over to Settings and back: gone from both screens.
    click(QStringLiteral("sidebar.settings"));
    EXPECT_FALSE(shown(QStringLiteral("account.message"), card()));
    click(QStringLiteral("sidebar.home"));
    EXPECT_FALSE(shown(QStringLiteral("auth.notice")));

    // An error about the user's own request stays until the next request.
    QCoro::waitFor(auth().signIn(email, QStringLiteral("wrong")));
    click(QStringLiteral("sidebar.settings"));
    EXPECT_TRUE(shown(QStringLiteral("account.message"), card()));
}

TEST_F(AccountCardServiceTest, TheKeyringWaitIsToldOverTheIntakeAfterASignIn)
{
    UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, false);
    keyring->setHolding(true); // its unlock prompt waits for the user
    view().show();
    QCoro::waitFor(auth().signIn(email, password));
    ASSERT_TRUE(view().onboardingIntakeHost()->isVisible());
    scheduler.advance(PemoAuthLocalStorage::keyringWaitNoticeDelay);

    ASSERT_TRUE(shown(QStringLiteral("settingsWriteNotice")));
    auto *notice = find<NoticeRow>(QStringLiteral("settingsWriteNotice"));
    EXPECT_EQ(notice->message(), AuthManager::waitingForKeyringText.english);
    EXPECT_FALSE(notice->isError());
    const QRect onScreen(notice->mapTo(&view(), QPoint(0, 0)), notice->size());
    EXPECT_TRUE(view().rect().contains(onScreen)) << "laid over the intake, inside the window";
    EXPECT_LT(onScreen.top(), view().height() / 4);

    keyring->setHolding(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring->waitingCount() == 0; }, 10000));
    scheduler.runPending();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(QStringLiteral("settingsWriteNotice")); }, 5000));
}

// A sign-up's confirmation link and a reset link come back within one slow exchange: the first signs in, the second
// is not used, and the window names the account over the questionnaire, where nothing else shows it, until the user
// leaves that screen.
TEST_F(AccountCardServiceTest, TheAccountASignInThatFinishedFirstLeftIsNamedOverTheIntake)
{
    UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, false);
    view().show();
    const QString newcomer = QStringLiteral("newcomer@example.test");
    server.setEmailConfirmationRequired(true);
    QCoro::waitFor(auth().signUp(newcomer, password));
    QCoro::waitFor(auth().sendPasswordReset(email));
    server.setHoldingCodeExchanges(true);
    auto confirming = auth().routeIncomingURL(server.emailLink(server.signUpRequests().last()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.heldCodeExchangeCount() == 1; }, 10000));
    auto resetting = auth().routeIncomingURL(server.emailLink(server.recoveryRequests().last()));
    server.setHoldingCodeExchanges(false);
    server.releaseHeldCodeExchanges();
    QCoro::waitFor(std::move(confirming));
    QCoro::waitFor(std::move(resetting));

    ASSERT_EQ(auth().currentUserEmail(), newcomer);
    ASSERT_TRUE(view().onboardingIntakeHost()->isVisible());
    ASSERT_TRUE(shown(QStringLiteral("settingsWriteNotice")));
    auto *notice = find<NoticeRow>(QStringLiteral("settingsWriteNotice"));
    EXPECT_EQ(notice->message(), AuthManager::signedInMeanwhileMessage(newcomer).english);
    EXPECT_FALSE(notice->isError());
    const QRect onScreen(notice->mapTo(&view(), QPoint(0, 0)), notice->size());
    EXPECT_TRUE(view().rect().contains(onScreen)) << "laid over the intake, inside the window";
    EXPECT_EQ(server.tokenRequestCount(QStringLiteral("pkce")), 1) << "the reset link was not sent";

    view().hide();
    EXPECT_FALSE(auth().signedInMeanwhileNotice().has_value()) << "it belongs to the screen it showed on";
}
