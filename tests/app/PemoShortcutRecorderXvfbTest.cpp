#include "account/AuthClientFactory.h"
#include "account/PKCE.h"
#include "app/MenuBarPanelManager.h"
#include "app/PemoPushToTalkXvfbTest.h"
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

// A returning user, signed in and past the intake, with the main window open and read over the accessibility bus;
// speech is recognised on this computer, so a dictation opens the microphone without a transcription service.
class PemoShortcutRecorderXvfbTest : public PemoPushToTalkXvfbTest
{
protected:
    void SetUp() override
    {
        PemoPushToTalkXvfbTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            xdotool({ QStringLiteral("keyup"), QStringLiteral("p"), QStringLiteral("Shift_L"), QStringLiteral("Alt_L"),
                QStringLiteral("Control_L") });
        }
        PemoApplicationXvfbTest::TearDown();
    }

    int dictationStarts(PemoProcess &pemo) { return int(pemo.output().count(QStringLiteral("start requested ("))); }
};

} // namespace

TEST_F(PemoShortcutRecorderXvfbTest, AShortcutRecordedInTheSettingsTabIsTheOneThatStartsDictation)
{
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("800") });
    const QString code = prepareReturningUserSigningIn();
    UserDefaults defaults = applicationDefaults();
    defaults.setBoolean(QStringLiteral("hasCompletedRedesignOnboarding"), true);
    defaults.sync();
    PemoProcess pemo(executable, environment, { QStringLiteral("pemo://auth-callback?code=") + code });
    ASSERT_TRUE(pemo.process().waitForStarted(waitMs)) << pemo.tail();
    const qint64 pid = pemo.process().processId();
    ASSERT_TRUE(QTest::qWaitFor([this] { return codeExchanges() == 1; }, waitMs)) << pemo.tail();
    // Ready for push-to-talk: the buddy follows the pointer.
    ASSERT_TRUE(QTest::qWaitFor([] { return ScreenPixels::showsBuddyBlue(QRect(300, 800, 80, 80)); }, waitMs))
        << pemo.tail();

    // The main window (a second launch brings it), its settings tab, "Edit", then Control+Shift+P.
    {
        PemoProcess second(executable, environment);
        EXPECT_TRUE(second.waitForExit()) << second.tail();
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return topLevelWindow(QSize(960, 540)).has_value(); }, waitMs)) << pemo.tail();
    clickShown(pid, QStringLiteral("Settings"));
    ASSERT_FALSE(HasFatalFailure());
    clickShown(pid, QStringLiteral("Edit"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([pid] { return LiveAccessibility::shows(pid, QStringLiteral("Cancel")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+p") });
    ASSERT_TRUE(
        QTest::qWaitFor([pid] { return LiveAccessibility::shows(pid, QStringLiteral("ctrl + shift + p")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    EXPECT_TRUE(LiveAccessibility::shows(pid, QStringLiteral("Edit"))) << "recording ended";
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            const auto stored = applicationDefaults().data(QStringLiteral("pushToTalkShortcutConfiguration"));
            return stored
                && QJsonDocument::fromJson(*stored).object()
                == QJsonObject({ { QStringLiteral("modifierFlagsRawValue"), 0x60000 },
                    { QStringLiteral("keyCode"), 35 }, { QStringLiteral("keyDisplay"), QStringLiteral("p") } });
        },
        waitMs))
        << "stored as the global monitor reads it";
    // The recording's own key press may reach the global monitor after the new shortcut was stored (the monitor is
    // not paused while recording); whatever it started ends with the keys let go.
    QTest::qWait(500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hasSoundStream(QStringLiteral("source-outputs"), pid); }, waitMs))
        << pemo.tail();
    const int startsBefore = dictationStarts(pemo);

    // The old Control+Alt chord, held as long as a question takes to begin, starts nothing any more.
    xdotool({ QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("Alt_L") });
    QTest::qWait(1500);
    EXPECT_FALSE(hasSoundStream(QStringLiteral("source-outputs"), pid));
    xdotool({ QStringLiteral("keyup"), QStringLiteral("Alt_L"), QStringLiteral("Control_L") });

    // The new one, in the same run, opens the microphone.
    xdotool({ QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("Shift_L"), QStringLiteral("p") });
    EXPECT_TRUE(QTest::qWaitFor([&] { return hasSoundStream(QStringLiteral("source-outputs"), pid); }, waitMs))
        << "the microphone is recording\n"
        << pemo.tail();
    xdotool({ QStringLiteral("keyup"), QStringLiteral("p"), QStringLiteral("Shift_L"), QStringLiteral("Control_L") });

    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
    // Its whole log read: of the two chords, only the new one started a dictation.
    EXPECT_EQ(dictationStarts(pemo), startsBefore + 1) << pemo.tail();
}
