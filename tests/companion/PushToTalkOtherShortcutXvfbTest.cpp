// Control+Alt is push-to-talk and also the beginning of desktop shortcuts. On a real X server, xdotool types
// Ctrl+Alt+T while another client owns that shortcut: the other client gets it, and the companion (with the real
// key monitor) opens, says and counts nothing of its own.

#include "companion/CompanionManagerFixture.h"
#include "platform/linux/XInput2KeyEventSource.h"
#include "support/XvfbDesktop.h"

#include <QApplication>
#include <QShortcut>
#include <QWidget>

namespace {

using XvfbDesktop::xdotool;

class PushToTalkOtherShortcutXvfbTest : public CompanionManagerFixture
{
protected:
    void SetUp() override
    {
        if (const std::string why = XvfbDesktop::missing({ "xdotool" }); !why.empty()) {
            GTEST_SKIP() << why;
        }
        CompanionManagerFixture::SetUp();
        keyEventSource = &x11Keys;
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            xdotool({ "keyup", "t", "Alt_L", "Control_L" });
        }
        CompanionManagerFixture::TearDown();
    }

    // Types `keyNames` (xdotool's names, held together and let go in reverse) and waits until the companion has
    // seen the release.
    void chord(const QStringList &keyNames)
    {
        const int before = releases;
        xdotool(QStringList { "keydown" } + keyNames);
        QStringList reversed(keyNames.crbegin(), keyNames.crend());
        xdotool(QStringList { "keyup" } + reversed);
        ASSERT_TRUE(runUntil([&] { return releases > before; }, 10000)) << "the release never arrived";
        scheduler.runPending();
    }

    void startWatched()
    {
        makeManager().startCompanion();
        scheduler.runPending();
        ASSERT_TRUE(manager->isGlobalPushToTalkMonitorRunning());
        QObject::connect(&manager->globalPushToTalkShortcutMonitor(),
            &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher, manager.get(),
            [this](Transition transition) { releases += transition == Transition::released; });
    }

    XInput2KeyEventSource x11Keys;
    int releases = 0;
};

} // namespace

TEST_F(PushToTalkOtherShortcutXvfbTest, CtrlAltTOpensNothingOfOurs)
{
    // The desktop's terminal shortcut, owned by another client's window.
    QWidget terminalLauncher;
    int launches = 0;
    QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T), &terminalLauncher);
    QObject::connect(&shortcut, &QShortcut::activated, [&] { ++launches; });
    terminalLauncher.show();
    terminalLauncher.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&terminalLauncher));
    const auto visibleWindows = [] {
        int count = 0;
        for (const QWidget *widget : QApplication::topLevelWidgets()) {
            count += widget->isVisible();
        }
        return count;
    };
    const int windowsBefore = visibleWindows();

    // Signed in: Control+Alt starts a dictation, and T drops it.
    signIn();
    startWatched();
    chord({ "Control_L", "Alt_L", "t" });
    EXPECT_TRUE(QTest::qWaitFor([&] { return launches == 1; }, 10000)) << "the other client gets its shortcut";
    // The three keys may come in one batch, the other key before the dictation's start has run: then nothing
    // starts at all. Either way nothing is left running.
    EXPECT_LE(dictation->starts, 1);
    EXPECT_TRUE(dictation->starts == 0 || dictation->latestStartCancelled());
    EXPECT_EQ(dictation->cancels, 1);
    EXPECT_FALSE(turns.hasActiveTurn());
    EXPECT_EQ(manager->voiceState(), CompanionVoiceState::idle);
    dictation->submit(QStringLiteral("open a terminal"));
    scheduler.runPending();
    EXPECT_FALSE(manager->lastTranscript().has_value());

    // Signed out: no spoken sign-in message and no main window.
    auth.applySession(std::nullopt);
    scheduler.runPending();
    chord({ "Control_L", "Alt_L", "t" });
    EXPECT_TRUE(QTest::qWaitFor([&] { return launches == 2; }, 10000));
    EXPECT_TRUE(speech->spoken.isEmpty());
    EXPECT_EQ(mainWindowShows, 0);
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(visibleWindows(), windowsBefore);
    EXPECT_EQ(turnEvents(), QStringList());
    EXPECT_EQ(backend.requests(QStringLiteral("/chat")).size(), 0);

    // Control+Alt alone is push-to-talk: now the message is said and the window to sign in from opens.
    chord({ "Control_L", "Alt_L" });
    EXPECT_EQ(speech->spoken, QStringList { QStringLiteral("english sign in from the main pemo window first.") });
    EXPECT_EQ(mainWindowShows, 1);
    EXPECT_EQ(turnEvents(), QStringList { QStringLiteral("push_to_talk_released") });
    EXPECT_EQ(launches, 2);
}
