/*
 * Drives the installed app through its main window on a virtual X display and checks the feedback
 * sheet and the terms sheet. The fixture starts a fake feedback form server and points the app's
 * FeedbackFormURL at it, so every submission can be read back from that server. Controls are found
 * by their accessible names, and each click lands on the middle of the frame the accessibility
 * tree reports. The test signs a returning user in through an auth-callback launch argument. It
 * then sends one message and opens and closes the terms, checking along the way that only Send
 * reached the server.
 */
#include "account/AuthClientFactory.h"
#include "account/PKCE.h"
#include "app/MenuBarPanelManager.h"
#include "app/PemoMainWindowXvfbTest.h"
#include "core/UserDefaults.h"
#include "permissions/AppInstallLocationManager.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/X11CursorLocator.h"
#include "support/FakeFeedbackFormServer.h"
#include "support/ScreenPixels.h"
#include "support/SpokenTestAudio.h"
#include "support/xvfb/LiveAccessibility.h"
#include "voice/PocketSphinxDecoder.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include <csignal>
#include <iostream>
#include <memory>

using namespace PemoOnScreen;
using InstalledPemo::waitMs;
using XvfbDesktop::xdotool;

namespace {

// A returning user's main window with the feedback form service configured.
class PemoSheetsXvfbTest : public PemoMainWindowXvfbTest
{
protected:
    PemoSheetsXvfbTest()
    {
        // A constructor cannot stop the test, so the result is kept and the test body asserts it
        // before doing anything else.
        formStarted = form.start();
        infoOverrides.insert(QStringLiteral("FeedbackFormURL"), form.formUrl().toString());
    }

    // Clicks the middle of what the screen reader calls `name`, once it shows.
    void clickOn(qint64 pid, const QString &name)
    {
        std::optional<QRect> frame;
        // The frame is assigned inside the wait, so it keeps the last rectangle seen. An empty
        // rectangle counts as not shown yet, and on timeout the whole accessibility tree is
        // printed.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (frame = LiveAccessibility::frameOf(pid, name)).has_value() && !frame->isEmpty(); }, waitMs))
            << name.toStdString() << "\n"
            << LiveAccessibility::describe(pid).toStdString();
        // This is only reached with a non-empty frame, because a failed ASSERT returns from this
        // void helper.
        clickAt(frame->center());
    }

    FakeFeedbackFormServer form;
    bool formStarted = false;
};

} // namespace

TEST_F(PemoSheetsXvfbTest, AUserSendsFeedbackFromHomeThenOpensAndClosesTheTerms)
{
    ASSERT_TRUE(formStarted);
    const QString code = prepareReturningUserSigningIn();
    UserDefaults defaults = applicationDefaults();
    defaults.setBoolean(QStringLiteral("hasCompletedRedesignOnboarding"), true);
    defaults.sync();

    // Passing the callback URL with the prepared code as an argument is what signs the user in;
    // the wait below checks that exactly one code exchange happened.
    PemoProcess pemo(executable, environment, { QStringLiteral("pemo://auth-callback?code=") + code });
    const qint64 pid = openMainWindow(pemo);
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return codeExchanges() == 1; }, waitMs)) << pemo.tail();

    // Home, ready: the feedback card opens the sheet, where the user writes and sends.
    clickOn(pid, QStringLiteral("Got feedback?"));
    ASSERT_TRUE(QTest::qWaitFor([pid] { return LiveAccessibility::shows(pid, QStringLiteral("Tell us")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    clickOn(pid, QStringLiteral("Tell us what happened or what you'd like to see..."));
    const QString message = QStringLiteral("The buddy waved twice");
    // Types the message one key every 20 ms into the field that the previous click focused.
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), message });
    // Return in the e-mail field neither sends nor closes.
    clickOn(pid, QStringLiteral("Your email (optional)"));
    xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    // The sheet is still there to send from, and the one request that arrives is Send's: one sent by Return would
    // have left before it.
    clickOn(pid, QStringLiteral("Send"));
    ASSERT_TRUE(form.waitForRequests(1, waitMs)) << pemo.tail();
    // Waiting for one request and then checking the count is exactly one shows that the earlier
    // Return sent nothing.
    EXPECT_EQ(form.requests().size(), 1);
    const QJsonObject sent = form.lastSubmission();
    EXPECT_EQ(sent.value(QStringLiteral("message")).toString(), message);
    // The test never enters category, email or tab, so these three values come from the app's own
    // defaults and the signed-in account.
    EXPECT_EQ(sent.value(QStringLiteral("category")).toString(), QStringLiteral("idea"));
    EXPECT_EQ(sent.value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.test"));
    EXPECT_EQ(sent.value(QStringLiteral("currentTab")).toString(), QStringLiteral("home"));
    ASSERT_TRUE(QTest::qWaitFor([pid] { return LiveAccessibility::shows(pid, QStringLiteral("Thanks")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    clickOn(pid, QStringLiteral("Done"));
    EXPECT_TRUE(QTest::qWaitFor([pid] { return !LiveAccessibility::shows(pid, QStringLiteral("Thanks")); }, waitMs));

    // The sidebar's legal button opens the terms; their close button closes them.
    clickOn(pid, QStringLiteral("Legal & info"));
    ASSERT_TRUE(
        QTest::qWaitFor([pid] { return LiveAccessibility::shows(pid, QStringLiteral("Pemo terms and use")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    EXPECT_TRUE(LiveAccessibility::shows(pid, QStringLiteral("What Pemo can see")));
    clickOn(pid, QStringLiteral("Close"));
    EXPECT_TRUE(
        QTest::qWaitFor([pid] { return !LiveAccessibility::shows(pid, QStringLiteral("Pemo terms and use")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    // Still one request, so opening and closing the terms submitted nothing more.
    EXPECT_EQ(form.requests().size(), 1);

    // The test asks the app to end itself and expects a clean exit with code 0.
    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
}
