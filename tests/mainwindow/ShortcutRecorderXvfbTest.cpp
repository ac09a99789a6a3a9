// The shortcut recorder on a real X server: the settings tab of a main window view whose recorder reads the
// desktop's keyboard through the real XInput2 key source, keys typed with xdotool, and the desktop's own shortcuts
// played by another X client holding a passive grab.

#include "mainwindow/MainWindowFixture.h"
#include "mainwindow/PushToTalkShortcutRecorder.h"
#include "mainwindow/ShortcutRecorderView.h"
#include "platform/linux/X11KeyMap.h"
#include "platform/linux/XInput2KeyEventSource.h"
#include "support/PostedEvents.h"
#include "support/XvfbDesktop.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <initializer_list>
#include <vector>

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
        if (m_layoutChanged) {
            QProcess::execute(QStringLiteral("setxkbmap"), { QStringLiteral("-layout"), QStringLiteral("us") });
        }
        mainWindow.reset();
        MainWindowFixture::TearDown();
    }

    // Switches the desktop's keyboard to `layouts` ("de", "us,de") as the desktop's settings do, and tells whether
    // the key of `keycode` now gives `keysym` in the active group.
    bool switchLayout(const QString &layouts, quint32 keycode, quint32 keysym)
    {
        m_layoutChanged = true;
        if (QProcess::execute(QStringLiteral("setxkbmap"), { QStringLiteral("-layout"), layouts }) != 0) {
            return false;
        }
        Display *display = XOpenDisplay(nullptr);
        const bool applied = display && X11KeyMap::fromDisplay(display).keysym(keycode) == keysym;
        if (display) {
            XCloseDisplay(display);
        }
        return applied;
    }

    // The keyboard's group (layout) locked as a desktop's layout switcher locks it.
    static void lockGroup(unsigned int group)
    {
        Display *display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XkbLockGroup(display, XkbUseCoreKbd, group);
        XSync(display, False);
        XCloseDisplay(display);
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
    bool m_layoutChanged = false;
};

// The global monitor on the desktop's keyboard, its transitions as "P" and "R", and a marker key that tells when
// everything typed before it has been seen.
class DesktopMonitor
{
public:
    DesktopMonitor()
    {
        QObject::connect(&m_monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher,
            [this](BuddyPushToTalkShortcut::ShortcutTransition transition) {
                m_sent << (transition == BuddyPushToTalkShortcut::ShortcutTransition::pressed ? "P" : "R");
            });
        QObject::connect(&m_source, &KeyEventSource::keyEvent, [this](const KeyboardEvent &event) {
            m_markers += event.type == KeyboardEvent::Type::keyUp && event.keyCode == markerKeyCode;
        });
        m_monitor.start();
    }

    bool isRunning() const { return m_monitor.isEventTapRunning(); }

    QString takeSent()
    {
        const int expected = m_markers + 1;
        xdotool({ QStringLiteral("key"), QStringLiteral("F12") });
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_markers >= expected; }, 10000)) << "marker key never arrived";
        const QString sent = m_sent.join(QLatin1Char(' '));
        m_sent.clear();
        return sent;
    }

private:
    static constexpr quint16 markerKeyCode = 111; // F12

    XInput2KeyEventSource m_source;
    GlobalPushToTalkShortcutMonitor m_monitor { m_source };
    QStringList m_sent;
    int m_markers = 0;
};

// Evdev key codes of a PC keyboard.
constexpr quint32 keyRightOfZero = 20; // ß on German layouts, ' on Spanish ones, - on US ones
constexpr quint32 keyQ = 24;
constexpr quint32 keyW = 25;
constexpr quint32 keyJ = 44;
constexpr quint32 keyK = 45;
constexpr quint32 leftControl = 37;
constexpr quint32 leftAlt = 64;
constexpr quint32 digit2 = 11;

// Presses the keys of `keycodes` in order and lets them go in the reverse order, by their key codes, as the keyboard
// does: what they mean is up to the layout group the desktop has locked.
void pressKeys(std::initializer_list<quint32> keycodes)
{
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    for (const quint32 keycode : keycodes) {
        XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    }
    for (auto keycode = std::rbegin(keycodes); keycode != std::rend(keycodes); ++keycode) {
        XTestFakeKeyEvent(display, *keycode, False, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);
}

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
    // The keys that typed it have reached the recorder's source too (it reads the same server, in order).
    PostedEvents::deliver();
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

// AltGr picks a key's other characters ("@" on a German Q and on a Spanish 2): the recorder refuses it with such a key,
// and typing "@" into another window never fires a shortcut on Alt and that key, while Alt itself does.
TEST_F(ShortcutRecorderXvfbTest, AltGrCharactersAreRefusedAndTypingThemStartsNothing)
{
    struct Row {
        const char *layout;
        quint32 keycode;
        quint32 keysym;
        const char *key;
        BuddyPushToTalkShortcut::ShortcutConfiguration altShortcut;
    };
    const Row rows[] = {
        { "de", keyQ, XK_q, "q", { 0x80000, 12, QStringLiteral("q") } },
        { "es", 11, XK_2, "2", { 0x80000, 19, QStringLiteral("2") } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.layout);
        if (!switchLayout(QString::fromLatin1(row.layout), keyRightOfZero,
                QByteArray(row.layout) == "de" ? XK_ssharp : XK_apostrophe)) {
            GTEST_SKIP() << "this X server keeps its keymap: setxkbmap changes nothing";
        }
        const QStringList altGrChord { QStringLiteral("keydown"), QStringLiteral("ISO_Level3_Shift"),
            QStringLiteral("key"), QString::fromLatin1(row.key), QStringLiteral("keyup"),
            QStringLiteral("ISO_Level3_Shift") };

        // The recorder.
        mainWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get()));
        startRecording();
        ASSERT_FALSE(HasFatalFailure());
        xdotool(altGrChord);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return errorText() == PushToTalkShortcutRecorder::levelShiftWithTypingKeyError.english; }, 10000))
            << errorText().toStdString();
        EXPECT_EQ(BuddyPushToTalkShortcut::loadConfiguration(), before);
        button(QStringLiteral("shortcutRecorder.edit"))->click(); // Cancel
        ASSERT_FALSE(recorder().isRecordingShortcut());

        // "@" typed into another window, with Alt and that key as the shortcut.
        companion().manager().setPushToTalkShortcut(row.altShortcut);
        DesktopMonitor monitor;
        ASSERT_TRUE(monitor.isRunning());
        QLineEdit elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        elsewhere.setFocus();
        xdotool(altGrChord);
        EXPECT_TRUE(QTest::qWaitFor([&] { return elsewhere.text() == QStringLiteral("@"); }, 10000))
            << elsewhere.text().toStdString();
        EXPECT_EQ(monitor.takeSent(), QString());
        xdotool({ QStringLiteral("keydown"), QStringLiteral("Alt_L"), QStringLiteral("key"),
            QString::fromLatin1(row.key), QStringLiteral("keyup"), QStringLiteral("Alt_L") });
        EXPECT_EQ(monitor.takeSent(), QStringLiteral("P R"));
        companion().manager().setPushToTalkShortcut(before);
    }
}

// A shortcut recorded on ß keeps firing while the desktop's layout changes under a running monitor: switched away and
// back by command, and by the layout switcher's group lock.
TEST_F(ShortcutRecorderXvfbTest, AShortcutOnALayoutsKeyFollowsLayoutSwitches)
{
    DesktopMonitor monitor;
    ASSERT_TRUE(monitor.isRunning());
    if (!switchLayout(QStringLiteral("de"), keyRightOfZero, XK_ssharp)) {
        GTEST_SKIP() << "this X server keeps its keymap: setxkbmap changes nothing";
    }
    startRecording();
    ASSERT_FALSE(HasFatalFailure());
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+ssharp") });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder().isRecordingShortcut(); }, 10000)) << errorText().toStdString();
    const BuddyPushToTalkShortcut::ShortcutConfiguration sharpS { 0x40000, 0x80DF, QStringLiteral("ß") };
    ASSERT_EQ(BuddyPushToTalkShortcut::loadConfiguration(), sharpS);
    monitor.takeSent(); // the recording's own chord

    // The key right of 0: ß in the German layout, "-" in the US one.
    const QStringList controlAndThatKey { QStringLiteral("key"), QStringLiteral("ctrl+ssharp") };
    xdotool(controlAndThatKey);
    EXPECT_EQ(monitor.takeSent(), QStringLiteral("P R"));

    ASSERT_TRUE(switchLayout(QStringLiteral("us"), keyRightOfZero, XK_minus));
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+minus") });
    EXPECT_EQ(monitor.takeSent(), QString()) << "the key now types -";
    ASSERT_TRUE(switchLayout(QStringLiteral("de"), keyRightOfZero, XK_ssharp));
    xdotool(controlAndThatKey);
    EXPECT_EQ(monitor.takeSent(), QStringLiteral("P R"));

    // Two layouts, switched by group.
    ASSERT_TRUE(switchLayout(QStringLiteral("us,de"), keyRightOfZero, XK_minus));
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+minus") });
    EXPECT_EQ(monitor.takeSent(), QString());
    lockGroup(1);
    ASSERT_FALSE(HasFatalFailure());
    xdotool(controlAndThatKey); // the same key, ß in the second group
    EXPECT_EQ(monitor.takeSent(), QStringLiteral("P R"));
    lockGroup(0);
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+minus") });
    EXPECT_EQ(monitor.takeSent(), QString());
}

// A desktop with a Latin and a non-Latin layout: a shortcut on a letter fires whichever group is locked, since its key
// types the letter in one and a letter of another script, or a sign, in the other (the ";" of a Greek Q, the "/" and
// "'" of a Hebrew Q and W, the "," of a Bulgarian Q); recorded in the non-Latin group it is that letter all the same.
// Another letter key, and a digit, which types the same in both groups, keep their own meaning.
TEST_F(ShortcutRecorderXvfbTest, ALetterShortcutFiresInEveryGroupOfATwoScriptDesktop)
{
    struct Letter {
        quint32 keycode;
        quint16 code;
        const char *display;
    };
    const Letter k { keyK, 40, "k" };
    const Letter q { keyQ, 12, "q" };
    const Letter w { keyW, 13, "w" };
    struct Row {
        const char *layouts;
        quint32 firstGroupKeysym; // of the K key, to tell that the layouts are in place
        unsigned int nonLatinGroup;
        std::vector<Letter> letters;
    };
    const Row rows[] = {
        { "us,ru", XK_k, 1, { k } },
        { "us,el", XK_k, 1, { k, q } },
        { "ru,us", XK_Cyrillic_el, 0, { k } },
        { "us,ua", XK_k, 1, { k } },
        { "us,il", XK_k, 1, { q, w } },
        { "us,bg", XK_k, 1, { q } },
        { "el,us", XK_Greek_kappa, 0, { q } },
    };
    const BuddyPushToTalkShortcut::ShortcutConfiguration controlAltTwo { 0xC0000, 19, QStringLiteral("2") };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.layouts);
        if (!switchLayout(QString::fromLatin1(row.layouts), keyK, row.firstGroupKeysym)) {
            GTEST_SKIP() << "this X server keeps its keymap: setxkbmap changes nothing";
        }
        const unsigned int latinGroup = 1 - row.nonLatinGroup;
        DesktopMonitor monitor;
        ASSERT_TRUE(monitor.isRunning());
        for (const Letter &letter : row.letters) {
            SCOPED_TRACE(letter.display);
            const BuddyPushToTalkShortcut::ShortcutConfiguration controlAltLetter { 0xC0000, letter.code,
                QString::fromLatin1(letter.display) };
            companion().manager().setPushToTalkShortcut(controlAltLetter);
            for (const unsigned int group : { latinGroup, row.nonLatinGroup, latinGroup, row.nonLatinGroup }) {
                SCOPED_TRACE(group);
                lockGroup(group);
                ASSERT_FALSE(HasFatalFailure());
                pressKeys({ leftControl, leftAlt, letter.keycode });
                EXPECT_EQ(monitor.takeSent(), QStringLiteral("P R"));
                pressKeys({ leftControl, leftAlt, keyJ });
                EXPECT_EQ(monitor.takeSent(), QString()) << "another letter";
                pressKeys({ letter.keycode });
                EXPECT_EQ(monitor.takeSent(), QString()) << "the key alone";
            }
        }
        companion().manager().setPushToTalkShortcut(controlAltTwo);
        for (const unsigned int group : { latinGroup, row.nonLatinGroup }) {
            lockGroup(group);
            pressKeys({ leftControl, leftAlt, digit2 });
            EXPECT_EQ(monitor.takeSent(), QStringLiteral("P R")) << "a digit, group " << group;
            for (const Letter &letter : row.letters) {
                pressKeys({ leftControl, leftAlt, letter.keycode });
                EXPECT_EQ(monitor.takeSent(), QString()) << letter.display << ", group " << group;
            }
        }

        // Recorded while the non-Latin group is locked: the key's Latin name, shown and matched as that letter.
        for (const Letter &letter : row.letters) {
            SCOPED_TRACE(letter.display);
            const BuddyPushToTalkShortcut::ShortcutConfiguration controlAltLetter { 0xC0000, letter.code,
                QString::fromLatin1(letter.display) };
            lockGroup(row.nonLatinGroup);
            mainWindow->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get()));
            startRecording();
            ASSERT_FALSE(HasFatalFailure());
            pressKeys({ leftControl, leftAlt, letter.keycode });
            ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder().isRecordingShortcut(); }, 10000))
                << errorText().toStdString();
            EXPECT_EQ(BuddyPushToTalkShortcut::loadConfiguration(), controlAltLetter);
            EXPECT_EQ(mainWindow->findChild<QLabel *>(QStringLiteral("shortcutRecorder.shortcut"))->text(),
                QStringLiteral("ctrl + alt + ") + QString::fromLatin1(letter.display));
            monitor.takeSent(); // the recording's own chord
            lockGroup(latinGroup);
            pressKeys({ leftControl, leftAlt, letter.keycode });
            EXPECT_EQ(monitor.takeSent(), QStringLiteral("P R"));
            companion().manager().setPushToTalkShortcut(controlAltTwo);
        }
        lockGroup(0);
        companion().manager().setPushToTalkShortcut(before);
    }
}
