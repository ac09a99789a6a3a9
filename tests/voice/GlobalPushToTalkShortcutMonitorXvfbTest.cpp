// The push-to-talk monitor on a real X server: keys are injected with xdotool (XTest) and observed through the
// XInput2 raw key source, while an ordinary window of another X client keeps receiving them.

#include "platform/linux/XInput2KeyEventSource.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDesktop.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/socket.h>

using namespace BuddyPushToTalkShortcut;

namespace {

constexpr quint16 markerKeyCode = 111; // F12: types nothing into the window under test

// Each test uses a real XInput2KeyEventSource on the test X server and a monitor built on it.
// SetUp skips when xdotool is unavailable; otherwise it wires signals to letters and counts marker
// releases read straight from the source.
class GlobalPushToTalkShortcutMonitorXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // XvfbDesktop::missing returns an empty string when nothing listed is missing, and
        // otherwise the reason to report in the skip.
        if (const std::string why = XvfbDesktop::missing({ "xdotool" }); !why.empty()) {
            GTEST_SKIP() << why;
        }
        QObject::connect(&monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher,
            [this](ShortcutTransition transition) { sent << (transition == ShortcutTransition::pressed ? "P" : "R"); });
        QObject::connect(&monitor, &GlobalPushToTalkShortcutMonitor::stopSpeechPublisher, [this] { sent << "S"; });
        // Marker releases are counted at the source rather than through the monitor. F12 is never
        // the shortcut in these tests, so it never produces letters.
        QObject::connect(&source, &KeyEventSource::keyEvent, [this](const KeyboardEvent &event) {
            if (event.type == KeyboardEvent::Type::keyUp && event.keyCode == markerKeyCode) {
                ++markersSeen;
            }
        });
    }

    void TearDown() override
    {
        // Releases every key the tests press, so a failing test cannot leave keys down for the
        // next one. Skipped tests may have no xdotool to call.
        if (!IsSkipped()) {
            xdotool({ "keyup", "Control_L", "Alt_L", "Control_R", "Alt_R", "Escape", "space" });
        }
    }

    static void xdotool(const QStringList &arguments) { XvfbDesktop::xdotool(arguments); }

    // Events arrive in order, so once a marker key comes through everything injected before it has too.
    void sync()
    {
        // The target is set before the marker is sent, so a marker from an earlier sync cannot
        // satisfy this wait.
        const int expected = markersSeen + 1;
        xdotool({ "key", "F12" });
        ASSERT_TRUE(QTest::qWaitFor([&] { return markersSeen >= expected; }, 10000)) << "marker key never arrived";
    }

    QString takeSent()
    {
        // Syncing first makes sure every key injected before this call has been handled before the
        // letters are read.
        sync();
        const QString result = sent.join(QLatin1Char(' '));
        sent.clear();
        return result;
    }

    void startMonitor()
    {
        monitor.start();
        ASSERT_TRUE(monitor.isEventTapRunning());
        ASSERT_FALSE(monitor.lastStartFailureReason().has_value());
    }

    // The environment is declared first so it exists before the source and the monitor, and the
    // source comes before the monitor that is built on it.
    TestEnvironment environment;
    XInput2KeyEventSource source;
    GlobalPushToTalkShortcutMonitor monitor { source };
    QStringList sent;
    int markersSeen = 0;
};

} // namespace

TEST_F(GlobalPushToTalkShortcutMonitorXvfbTest, ControlAltGivesOnePressAndOneReleaseInEitherOrder)
{
    startMonitor();
    const QStringList releaseOrders[] = { { "Alt_L", "Control_L" }, { "Control_L", "Alt_L" } };
    for (const QStringList &order : releaseOrders) {
        xdotool({ "keydown", "Control_L" });
        xdotool({ "keydown", "Alt_L" });
        EXPECT_EQ(takeSent(), "P");
        EXPECT_TRUE(monitor.isShortcutCurrentlyPressed());
        xdotool(QStringList { "keyup" } + order);
        EXPECT_EQ(takeSent(), "R");
    }
    // Right-hand keys, Alt first this time.
    xdotool({ "keydown", "Alt_R", "Control_R" });
    xdotool({ "keyup", "Control_R", "Alt_R" });
    EXPECT_EQ(takeSent(), "P R");
}

TEST_F(GlobalPushToTalkShortcutMonitorXvfbTest, HoldingTheChordOrEscapeAddsNothing)
{
    startMonitor();
    xdotool({ "keydown", "Control_L", "Alt_L" });
    // The one-second holds leave time for any repeats the server sends while a key is down. Even
    // so, only one P and one S are expected.
    QTest::qWait(1000);
    EXPECT_EQ(takeSent(), "P");
    xdotool({ "keyup", "Alt_L", "Control_L" });
    EXPECT_EQ(takeSent(), "R");

    xdotool({ "keydown", "Escape" });
    QTest::qWait(1000);
    xdotool({ "keyup", "Escape" });
    EXPECT_EQ(takeSent(), "S");
    xdotool({ "key", "Escape" });
    EXPECT_EQ(takeSent(), "S");
}

TEST_F(GlobalPushToTalkShortcutMonitorXvfbTest, KeyShortcutFollowsItsKey)
{
    saveConfiguration({ controlModifierFlag | optionModifierFlag, spaceKeyCode, QStringLiteral("space") });
    startMonitor();
    xdotool({ "keydown", "Control_L", "Alt_L" });
    EXPECT_EQ(takeSent(), "");
    xdotool({ "keydown", "space" });
    QTest::qWait(700);
    // Letting Control go while space is still down ends nothing. With a key in the shortcut, only
    // that key's release gives R.
    xdotool({ "keyup", "Control_L" });
    EXPECT_EQ(takeSent(), "P");
    xdotool({ "keyup", "space" });
    EXPECT_EQ(takeSent(), "R");
}

TEST_F(GlobalPushToTalkShortcutMonitorXvfbTest, KeysHeldBeforeStartAreKnown)
{
    xdotool({ "keydown", "Control_L", "Alt_L" });
    startMonitor();
    EXPECT_EQ(takeSent(), "");
    xdotool({ "keyup", "Alt_L" });
    // Releasing Alt gives no R because no P was sent. Pressing it again gives P, which shows the
    // monitor knew Control had been down since before start.
    EXPECT_EQ(takeSent(), "");
    xdotool({ "keydown", "Alt_L" });
    EXPECT_EQ(takeSent(), "P");
}

TEST_F(GlobalPushToTalkShortcutMonitorXvfbTest, OtherClientsStillReceiveEveryKey)
{
    QLineEdit edit;
    int chordKeyPresses = 0;
    struct Filter : QObject {
        int *count;
        explicit Filter(int *c)
            : count(c)
        {
        }
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress) {
                const auto *key = static_cast<QKeyEvent *>(event);
                // testFlags requires both Control and Alt, so only the chord's "a" is counted. The
                // filter returns false, so the line edit still handles every key.
                if (key->key() == Qt::Key_A && key->modifiers().testFlags(Qt::ControlModifier | Qt::AltModifier)) {
                    ++*count;
                }
            }
            return false;
        }
    } filter(&chordKeyPresses);
    edit.installEventFilter(&filter);
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.hasFocus(); }, 20000));

    startMonitor();
    xdotool({ "type", "--delay", "20", "hello" });
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit.text() == QLatin1String("hello"); }, 10000))
        << edit.text().toStdString();

    xdotool({ "keydown", "Control_L", "Alt_L" });
    xdotool({ "key", "a" });
    xdotool({ "keyup", "Alt_L", "Control_L" });
    EXPECT_EQ(takeSent(), "P R");
    // Exactly one Ctrl+Alt+A press reaches the window while the monitor also saw P and R, so
    // observing the chord did not take the key from the window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return chordKeyPresses == 1; }, 10000));
}

TEST_F(GlobalPushToTalkShortcutMonitorXvfbTest, LosingTheConnectionStopsWithoutEndingTheProcess)
{
    startMonitor();
    xdotool({ "keydown", "Control_L", "Alt_L" });
    EXPECT_EQ(takeSent(), "P");

    // The server side going away looks the same to Xlib as this.
    ASSERT_EQ(::shutdown(source.connectionFileDescriptor(), SHUT_RDWR), 0);
    // The loss is noticed asynchronously, so the test waits for the monitor to stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.isEventTapRunning(); }, 10000));
    EXPECT_FALSE(monitor.isShortcutCurrentlyPressed());
    EXPECT_FALSE(source.isRunning());

    startMonitor();
    // Control stayed down across the restart, so releasing and pressing Alt again completes the
    // chord and gives P.
    xdotool({ "keyup", "Alt_L" });
    xdotool({ "keydown", "Alt_L" });
    EXPECT_EQ(takeSent(), "P");
}
