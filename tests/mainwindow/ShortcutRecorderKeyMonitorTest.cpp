#include "mainwindow/ShortcutRecorderKeyMonitor.h"

#include "ApplicationKeyboard.h"

#include "core/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QTest>

#include <X11/keysym.h>
#include <gtest/gtest.h>

using BuddyPushToTalkShortcut::ShortcutConfiguration;
using KeyEvent = PushToTalkShortcutRecorder::KeyEvent;
using Type = KeyEvent::Type;

inline void PrintTo(const QJsonObject &object, std::ostream *out)
{
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

constexpr quint64 control = KeyModifierFlags::control;
constexpr quint64 option = KeyModifierFlags::option;
constexpr quint64 shift = KeyModifierFlags::shift;
constexpr quint64 command = KeyModifierFlags::command;

// A window with a focused text field and an application-wide Control+Shift+K shortcut, beside a recorder whose key
// monitor is the real one and whose result is stored as the companion manager stores it.
class ShortcutRecorderKeyMonitorTest : public ::testing::Test, protected ApplicationKeyboard::FieldWindow
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openFieldWindow());
        makeRecorder();
    }

    void makeRecorder()
    {
        recorder = std::make_unique<PushToTalkShortcutRecorder>(PushToTalkShortcutRecorder::Actions {
            [](const ShortcutConfiguration &configuration) {
                return BuddyPushToTalkShortcut::saveConfiguration(configuration);
            },
            [] { return AssistantLanguageOption::english; },
            [this] { ++beeps; },
            &ShortcutRecorderKeyMonitor::install,
        });
    }

    void press(int key, Qt::KeyboardModifiers before, const QString &text = QString())
    {
        send(QEvent::KeyPress, key, before, text);
    }
    void release(int key, Qt::KeyboardModifiers before, const QString &text = QString())
    {
        send(QEvent::KeyRelease, key, before, text);
    }

    QJsonObject stored() const
    {
        const auto data = UserDefaults::standard().data(QStringLiteral("pushToTalkShortcutConfiguration"));
        return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
    }

    TestEnvironment environment;
    int beeps = 0;
    std::unique_ptr<PushToTalkShortcutRecorder> recorder;
};

} // namespace

TEST_F(ShortcutRecorderKeyMonitorTest, RecordsThroughTheApplicationAndStarvesEverythingElse)
{
    typeText(QStringLiteral("a"));
    pressControlShiftK();
    ASSERT_EQ(field->text(), QStringLiteral("a"));
    ASSERT_EQ(shortcutActivations, 1);

    recorder->startShortcutRecording();
    fieldKeys.count = 0;
    typeText(QStringLiteral("b"));
    EXPECT_EQ(recorder->shortcutRecordingError(), PushToTalkShortcutRecorder::validationError.english);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(fieldKeys.count, 0);
    pressControlShiftK();
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    EXPECT_EQ(shortcutActivations, 1);
    EXPECT_FALSE(recorder->isRecordingShortcut());
    EXPECT_EQ(stored(),
        QJsonObject({ { QStringLiteral("modifierFlagsRawValue"), qint64(control | shift) },
            { QStringLiteral("keyCode"), 40 }, { QStringLiteral("keyDisplay"), QStringLiteral("k") } }));

    // The bare Control+Option chord: its modifier bits and no key.
    recorder->startShortcutRecording();
    fieldKeys.count = 0;
    press(Qt::Key_Control, Qt::NoModifier);
    press(Qt::Key_Alt, Qt::ControlModifier);
    release(Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    release(Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(fieldKeys.count, 0);
    EXPECT_FALSE(recorder->isRecordingShortcut());
    EXPECT_EQ(stored(), QJsonObject({ { QStringLiteral("modifierFlagsRawValue"), qint64(control | option) } }));
    EXPECT_EQ(BuddyPushToTalkShortcut::loadConfiguration(), ShortcutConfiguration::defaultConfiguration());
}

TEST_F(ShortcutRecorderKeyMonitorTest, TheKeyboardComesBackAfterCancelAndWhenTheRecorderGoesAway)
{
    recorder->startShortcutRecording();
    typeText(QStringLiteral("x"));
    pressControlShiftK(); // recorded: recording ends
    recorder->startShortcutRecording();
    fieldKeys.count = 0;
    typeText(QStringLiteral("y"));
    EXPECT_EQ(fieldKeys.count, 0);
    recorder->startShortcutRecording(); // Cancel
    typeText(QStringLiteral("c"));
    pressControlShiftK();
    EXPECT_EQ(field->text(), QStringLiteral("c"));
    EXPECT_EQ(shortcutActivations, 1);

    recorder->startShortcutRecording();
    typeText(QStringLiteral("z"));
    EXPECT_EQ(field->text(), QStringLiteral("c"));
    recorder.reset();
    typeText(QStringLiteral("d"));
    pressControlShiftK();
    EXPECT_EQ(field->text(), QStringLiteral("cd"));
    EXPECT_EQ(shortcutActivations, 2);
}

TEST(ShortcutRecorderKeyTranslationTest, KeysBecomeTheValuesTheGlobalMonitorMatches)
{
    // A small keyboard: X11 keycodes 10.. hold these first-level keysyms.
    const X11KeyMap keyMap(10,
        { XK_1, XK_k, XK_Control_L, XK_Alt_L, XK_Shift_L, XK_Super_L, XK_ISO_Level3_Shift, XK_Caps_Lock, XK_space,
            XK_F5 });
    const X11KeyMap none;
    struct Case {
        const char *name;
        QEvent::Type type;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        quint32 x11Keycode;
        QString text;
        const X11KeyMap *map;
        std::optional<KeyEvent> expected;
    };
    const auto key = [](Type type, std::optional<quint16> code, quint64 held, std::optional<QString> display) {
        return std::optional<KeyEvent>(KeyEvent { type, code, held, std::move(display) });
    };
    const Case cases[] = {
        { "a shifted symbol counts as its key on X11", QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, 10,
            QStringLiteral("!"), &keyMap, key(Type::keyDown, 18, shift, QStringLiteral("1")) },
        { "Control pressed, X11 state before the event", QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier, 12, {},
            &keyMap, key(Type::flagsChanged, std::nullopt, control, std::nullopt) },
        { "Control let go, X11 state before the event", QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, 12,
            {}, &keyMap, key(Type::flagsChanged, std::nullopt, 0, std::nullopt) },
        { "Control pressed, state after the event", QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 0, {},
            &none, key(Type::flagsChanged, std::nullopt, control, std::nullopt) },
        { "Alt joins Control", QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier, 13, {}, &keyMap,
            key(Type::flagsChanged, std::nullopt, control | option, std::nullopt) },
        { "AltGr is Option", QEvent::KeyPress, Qt::Key_AltGr, Qt::NoModifier, 16, {}, &keyMap,
            key(Type::flagsChanged, std::nullopt, option, std::nullopt) },
        { "Super is Command", QEvent::KeyPress, Qt::Key_Super_L, Qt::NoModifier, 0, {}, &none,
            key(Type::flagsChanged, std::nullopt, command, std::nullopt) },
        { "Caps Lock is a modifier change of its own bit", QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier, 17, {},
            &keyMap, key(Type::flagsChanged, std::nullopt, 0x10000, std::nullopt) },
        { "Control+K by Qt's key, whatever the control character", QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, 0,
            QStringLiteral("\x0b"), &none, key(Type::keyDown, 40, control, QStringLiteral("k")) },
        { "K by its X11 keycode", QEvent::KeyRelease, Qt::Key_K, Qt::ControlModifier, 11, QStringLiteral("\x0b"),
            &keyMap, key(Type::keyUp, 40, control, QStringLiteral("k")) },
        { "space has its name", QEvent::KeyPress, Qt::Key_Space, Qt::MetaModifier, 18, QStringLiteral(" "), &keyMap,
            key(Type::keyDown, 49, command, QStringLiteral("space")) },
        { "F5 has its name", QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 0, {}, &none,
            key(Type::keyDown, 96, 0, QStringLiteral("f5")) },
        { "a keypad digit", QEvent::KeyPress, Qt::Key_7, Qt::KeypadModifier | Qt::ControlModifier, 0,
            QStringLiteral("7"), &none, key(Type::keyDown, 89, control, QStringLiteral("7")) },
        { "a key the model has no code for", QEvent::KeyPress, Qt::Key_LaunchMail, Qt::ControlModifier, 0, {}, &none,
            key(Type::keyDown, std::nullopt, control, std::nullopt) },
        { "not a key press or release", QEvent::ShortcutOverride, Qt::Key_K, Qt::ControlModifier, 0, {}, &none,
            std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QKeyEvent event(c.type, c.qtKey, c.modifiers, c.x11Keycode, 0, 0, c.text);
        const auto translated = ShortcutRecorderKeyMonitor::translate(event, *c.map);
        ASSERT_EQ(translated.has_value(), c.expected.has_value());
        if (translated) {
            EXPECT_EQ(translated->type, c.expected->type);
            EXPECT_EQ(translated->keyCode, c.expected->keyCode);
            EXPECT_EQ(translated->modifierFlags, c.expected->modifierFlags);
            EXPECT_EQ(translated->keyDisplay, c.expected->keyDisplay);
        }
    }
}
