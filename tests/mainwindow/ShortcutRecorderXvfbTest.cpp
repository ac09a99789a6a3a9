// The shortcut recorder on a real X server: the settings tab of a main window view whose recorder reads the
// desktop's keyboard through the real XInput2 key source, keys typed with xdotool, and the desktop's own shortcuts
// played by another X client holding a passive grab.

#include "mainwindow/MainWindowFixture.h"
#include "mainwindow/PushToTalkShortcutRecorder.h"
#include "mainwindow/ShortcutRecorderView.h"
#include "platform/linux/XInput2KeyEventSource.h"
#include "support/XvfbDesktop.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using XvfbDesktop::xdotool;

class ShortcutRecorderXvfbTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        if (const std::string why = XvfbDesktop::missing({ "xdotool" }); !why.empty()) {
            GTEST_SKIP() << why;
        }
        MainWindowFixture::SetUp();
        UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, true);
        auth().start();
        signIn();
        companion().manager().setPushToTalkShortcut(before);

        PemoMainWindowView::Services withDesktopKeys = services();
        withDesktopKeys.shortcutKeySource = [](quint32 window) -> std::unique_ptr<KeyEventSource> {
            return std::make_unique<XInput2KeyEventSource>(QByteArray(), window);
        };
        mainWindow = std::make_unique<PemoMainWindowView>(companion().manager(), auth(), updater, withDesktopKeys);
        mainWindow->show();
        mainWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get()));
        mainWindow->setSelectedTab(PemoMainWindowView::MainWindowTab::settings);
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            xdotool(
                { QStringLiteral("keyup"), QStringLiteral("t"), QStringLiteral("Alt_L"), QStringLiteral("Control_L") });
        }
        mainWindow.reset();
        MainWindowFixture::TearDown();
    }

    PushToTalkShortcutRecorder &recorder() { return mainWindow->findChild<ShortcutRecorderView *>()->recorder(); }
    QAbstractButton *button(const QString &name) { return mainWindow->findChild<QAbstractButton *>(name); }
    QString errorText()
    {
        auto *label = mainWindow->findChild<QLabel *>(QStringLiteral("shortcutRecorder.error"));
        return label && label->isVisibleTo(mainWindow.get()) ? label->text() : QString();
    }

    // Starts a recording and waits until the recorder's key source reads the desktop.
    void startRecording()
    {
        button(QStringLiteral("shortcutRecorder.edit"))->click();
        ASSERT_TRUE(recorder().isRecordingShortcut());
        // The key source's connection is set up synchronously; one round trip lets the server apply its selection.
        QTest::qWait(200);
    }

    const BuddyPushToTalkShortcut::ShortcutConfiguration before { 0x60000, 35, QStringLiteral("p") };
    std::unique_ptr<PemoMainWindowView> mainWindow;
};

} // namespace

TEST_F(ShortcutRecorderXvfbTest, TheFeedbackSheetGetsWhatIsTypedInItWholeAndTheShortcutStays)
{
    startRecording();
    ASSERT_FALSE(HasFatalFailure());
    button(QStringLiteral("support.sendFeedback"))->click();
    ASSERT_TRUE(mainWindow->showFeedbackSheet());
    EXPECT_FALSE(recorder().isRecordingShortcut()) << "a sheet ends the recording";

    auto *message = mainWindow->feedbackSheet()->findChild<QPlainTextEdit *>();
    ASSERT_NE(message, nullptr);
    // The desktop's window manager activates a new window; this desktop runs none.
    mainWindow->feedbackSheet()->activateWindow();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == mainWindow->feedbackSheet()->windowHandle(); }));
    message->setFocus();
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("hello World") });
    EXPECT_TRUE(QTest::qWaitFor([&] { return message->toPlainText() == QStringLiteral("hello World"); }, 10000))
        << message->toPlainText().toStdString();
    QTest::qWait(200);
    EXPECT_EQ(BuddyPushToTalkShortcut::loadConfiguration(), before);
    EXPECT_EQ(companion().manager().selectedPushToTalkShortcut(), before);
    EXPECT_EQ(errorText(), QString());
}

TEST_F(ShortcutRecorderXvfbTest, AChordTheDesktopHoldsIsRefusedAndTheShortcutStays)
{
    // The desktop's terminal shortcut: another client's passive grab of Control+Alt+T on the root window.
    Display *desktop = XOpenDisplay(nullptr);
    ASSERT_NE(desktop, nullptr);
    const KeyCode t = XKeysymToKeycode(desktop, XK_t);
    const Window root = DefaultRootWindow(desktop);
    for (unsigned int locks : { 0u, unsigned(Mod2Mask) }) { // with and without Num Lock
        XGrabKey(desktop, t, ControlMask | Mod1Mask | locks, root, True, GrabModeAsync, GrabModeAsync);
    }
    XSync(desktop, False);
    const auto desktopKeyPresses = [desktop] {
        int presses = 0;
        while (XPending(desktop) > 0) {
            XEvent event;
            XNextEvent(desktop, &event);
            presses += event.type == KeyPress;
        }
        return presses;
    };

    startRecording();
    ASSERT_FALSE(HasFatalFailure());
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+t") });
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return errorText() == PushToTalkShortcutRecorder::takenShortcutError.english; }, 10000))
        << errorText().toStdString();
    EXPECT_EQ(desktopKeyPresses(), 1) << "the desktop got its shortcut";
    QTest::qWait(300); // the releases, which must leave nothing behind
    EXPECT_TRUE(recorder().isRecordingShortcut());
    EXPECT_EQ(BuddyPushToTalkShortcut::loadConfiguration(), before);

    // A lone Shift tap afterwards is Shift alone, not the refused chord's modifiers.
    xdotool({ QStringLiteral("key"), QStringLiteral("Shift_L") });
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return errorText() == PushToTalkShortcutRecorder::validationError.english; }, 10000))
        << errorText().toStdString();
    EXPECT_EQ(BuddyPushToTalkShortcut::loadConfiguration(), before);

    // A chord nobody holds records.
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+k") });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder().isRecordingShortcut(); }, 10000));
    EXPECT_EQ(BuddyPushToTalkShortcut::loadConfiguration(),
        (BuddyPushToTalkShortcut::ShortcutConfiguration { 0xC0000, 40, QStringLiteral("k") }));
    XCloseDisplay(desktop);
}
