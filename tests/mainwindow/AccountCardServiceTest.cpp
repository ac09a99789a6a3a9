#include "mainwindow/MainWindowServiceFixture.h"
#include "mainwindow/NoticeRow.h"
#include "mainwindow/SettingsTabView.h"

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
