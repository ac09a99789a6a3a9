/*
 * Checks PushToTalkShortcutRecorder. Between startShortcutRecording and a stop, it installs a key
 * monitor through an injected factory and consumes every event that monitor delivers. From
 * modifier changes and key presses it either hands a ShortcutConfiguration to the saver, refuses
 * with a localized error and a beep, or cancels. Harness supplies the four callbacks and records
 * them: stored configurations, beeps, monitor installs, and removals counted from the destruction
 * of the returned QObject. The table test replays scripted steps; the remaining tests cover
 * display normalization, the error's language, stale handlers, destruction while recording and
 * failed saves.
 */
#include "mainwindow/PushToTalkShortcutRecorder.h"

#include <gtest/gtest.h>
#include <variant>
#include <vector>

using BuddyPushToTalkShortcut::ShortcutConfiguration;
using KeyEvent = PushToTalkShortcutRecorder::KeyEvent;
using Type = KeyEvent::Type;

namespace {

constexpr quint64 control = KeyModifierFlags::control;
constexpr quint64 option = KeyModifierFlags::option;
constexpr quint64 shift = KeyModifierFlags::shift;
constexpr quint64 command = KeyModifierFlags::command;
// A raw flag outside the four modifiers above, sent along with them to show that the recorder
// drops it.
constexpr quint64 capsLock = 0x10000;
// Key codes are opaque to these tests; each one is paired with the display text the keyboard would
// report.
constexpr quint16 kKey = 40;
constexpr quint16 spaceKey = 49;

// The recorder over a recorded companion setter, beep and key monitor.
struct Harness {
    // The callbacks come in this order: save, which returns `saves` so a test can make saving
    // fail; the current language; the beep; and the monitor factory.
    Harness()
        : recorder({
            [this](const ShortcutConfiguration &configuration) {
                stored.push_back(configuration);
                return saves;
            },
            [this] { return language; },
            [this] { ++beeps; },
            [this](PushToTalkShortcutRecorder::KeyHandler handler) -> std::unique_ptr<QObject> {
                // Each install keeps its handler and returns a QObject whose destruction counts a
                // removal, so installs minus removals is the number of live monitors.
                ++installs;
                handlers.push_back(std::move(handler));
                auto monitor = std::make_unique<QObject>();
                QObject::connect(monitor.get(), &QObject::destroyed, [this] { ++removals; });
                return monitor;
            },
        })
    {
    }

    // Sends through the installed monitor's handler, as the application's keyboard would.
    bool send(const KeyEvent &event) { return handlers.empty() ? false : handlers.back()(event); }

    // Holds every configuration handed to the saver, including those whose save reported failure.
    std::vector<ShortcutConfiguration> stored;
    bool saves = true;
    AssistantLanguageOption language = AssistantLanguageOption::english;
    int beeps = 0;
    int installs = 0;
    int removals = 0;
    std::vector<PushToTalkShortcutRecorder::KeyHandler> handlers;
    PushToTalkShortcutRecorder recorder;
};

KeyEvent flags(quint64 held)
{
    // A modifier change carries only the held flags, with no key code and no display.
    return { Type::flagsChanged, std::nullopt, held, std::nullopt };
}

KeyEvent keyDown(quint16 code, quint64 held, const char *display)
{
    return { Type::keyDown, code, held, QString::fromUtf8(display) };
}

// A key press another program's grab took: the recorder's window never saw it.
KeyEvent grabbedKeyDown(quint16 code, quint64 held, const char *display)
{
    KeyEvent event = keyDown(code, held, display);
    // Everything else is as in a normal key press; only this flag tells the recorder that another
    // program holds the chord.
    event.reachedRecorder = false;
    return event;
}

KeyEvent keyUp(quint16 code, quint64 held)
{
    return { Type::keyUp, code, held, std::nullopt };
}

// The defaults give a modifier-only shortcut, which is what gets recorded when the modifiers are
// let go without a key.
ShortcutConfiguration shortcut(
    quint64 modifiers, std::optional<quint16> key = std::nullopt, std::optional<QString> display = std::nullopt)
{
    return { modifiers, key, display };
}

// Edit is the button press. It starts recording, or cancels when recording is already on, as the
// Cancel case shows.
struct Edit {
};
// Reset calls resetShortcutToDefault, which hands ShortcutConfiguration() to the saver and ends
// recording.
struct Reset {
};
// The tab changed or the window went away: recording stops, the error stays.
struct LeaveTab {
};
using Step = std::variant<Edit, Reset, LeaveTab, KeyEvent>;

// These are the English sides of the localized errors; they match because each Harness defaults to
// English.
const QString validationError = PushToTalkShortcutRecorder::validationError.english;
const QString takenShortcutError = PushToTalkShortcutRecorder::takenShortcutError.english;
const QString unusableKeyError = PushToTalkShortcutRecorder::unusableKeyError.english;
const QString shiftWithTypingKeyError = PushToTalkShortcutRecorder::shiftWithTypingKeyError.english;
constexpr quint16 tKey = 17;
constexpr quint16 f5Key = 96;
constexpr quint16 enyeKey = 0x80F1; // ñ, numbered after the layout

} // namespace

// With Shift as the only modifier, a key that types text (a letter, space or a layout character)
// is refused, but a function key is accepted. Command alone with a letter is accepted.
TEST(PushToTalkShortcutRecorderTest, RecordsOnlyWhatTheGlobalMonitorCanMatch)
{
    // Each case lists the steps to replay, then the shortcuts expected at the saver, whether
    // recording is still on, the error shown and the beep count.
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<ShortcutConfiguration> stored;
        bool recording;
        std::optional<QString> error;
        int beeps;
    };
    // A modifier-only chord is taken when every modifier is let go, as the union that was held:
    // control, then control|option, then 0 stores control|option, in any release order. The
    // expected ShortcutConfiguration() in the hand-over case equals that control|option chord, so
    // the chord is the default. A refusal empties the pending set: Control alone and then
    // Option+Shift stores option|shift, not all three. Each refusal beeps once and leaves
    // recording on.
    const std::vector<Case> cases = {
        { "a key alone is refused and recording goes on", { Edit {}, keyDown(kKey, 0, "k") }, {}, true, validationError,
            1 },
        { "Control+Shift+K", { Edit {}, flags(control), flags(control | shift), keyDown(kKey, control | shift, "K") },
            { shortcut(control | shift, kKey, QStringLiteral("k")) }, false, std::nullopt, 0 },
        { "Control+Option let go together", { Edit {}, flags(control), flags(control | option), flags(0) },
            { shortcut(control | option) }, false, std::nullopt, 0 },
        { "Control+Option, Option let go first",
            { Edit {}, flags(control), flags(control | option), flags(control), flags(0) },
            { shortcut(control | option) }, false, std::nullopt, 0 },
        { "Control+Option, Control let go first",
            { Edit {}, flags(control), flags(control | option), flags(option), flags(0) },
            { shortcut(control | option) }, false, std::nullopt, 0 },
        { "Control alone is refused", { Edit {}, flags(control), flags(0) }, {}, true, validationError, 1 },
        { "the pending set is emptied after a refusal",
            { Edit {}, flags(control), flags(0), flags(option), flags(option | shift), flags(0) },
            { shortcut(option | shift) }, false, std::nullopt, 1 },
        { "three modifiers", { Edit {}, flags(control | option | shift), flags(control | option), flags(0) },
            { shortcut(control | option | shift) }, false, std::nullopt, 0 },
        { "a key with three modifiers", { Edit {}, keyDown(spaceKey, shift | command | option, "space") },
            { shortcut(option | shift | command, spaceKey, QStringLiteral("space")) }, false, std::nullopt, 0 },
        { "Escape cancels, even with modifiers held", { Edit {}, flags(control), keyDown(53, control, "esc") }, {},
            false, std::nullopt, 0 },
        { "Escape clears an earlier error", { Edit {}, keyDown(kKey, 0, "k"), keyDown(53, 0, "esc") }, {}, false,
            std::nullopt, 1 },
        { "Caps Lock never counts", { Edit {}, flags(capsLock), keyDown(kKey, control | capsLock, "K") },
            { shortcut(control, kKey, QStringLiteral("k")) }, false, std::nullopt, 0 },
        { "Caps Lock alone records nothing", { Edit {}, flags(capsLock), flags(0) }, {}, true, std::nullopt, 0 },
        { "key releases are swallowed and change nothing", { Edit {}, flags(control), keyUp(kKey, control) }, {}, true,
            std::nullopt, 0 },
        { "the current shortcut is handed over unchanged and ends recording",
            { Edit {}, flags(control), flags(control | option), flags(0) }, { ShortcutConfiguration() }, false,
            std::nullopt, 0 },
        { "Cancel leaves the shortcut", { Edit {}, flags(control), Edit {} }, {}, false, std::nullopt, 0 },
        { "Reset during recording", { Edit {}, flags(control | shift), Reset {} }, { ShortcutConfiguration() }, false,
            std::nullopt, 0 },
        { "Reset clears an error kept by a tab change", { Edit {}, keyDown(kKey, 0, "k"), LeaveTab {}, Reset {} },
            { ShortcutConfiguration() }, false, std::nullopt, 1 },
        { "a tab change stops recording and keeps the error", { Edit {}, keyDown(kKey, 0, "k"), LeaveTab {} }, {},
            false, validationError, 1 },
        { "Edit after a tab change clears the kept error", { Edit {}, keyDown(kKey, 0, "k"), LeaveTab {}, Edit {} }, {},
            true, std::nullopt, 1 },
        { "a key the model cannot name is refused with a message, not swallowed",
            { Edit {}, KeyEvent { Type::keyDown, std::nullopt, control, {} } }, {}, true, unusableKeyError, 1 },
        { "a key without a name to show is refused", { Edit {}, KeyEvent { Type::keyDown, 0xFF61, control, {} } }, {},
            true, unusableKeyError, 1 },
        { "a key named after the layout", { Edit {}, flags(control), keyDown(enyeKey, control, "ñ") },
            { shortcut(control, enyeKey, QStringLiteral("ñ")) }, false, std::nullopt, 0 },
        { "a chord another program holds is refused",
            { Edit {}, flags(control), flags(control | option), grabbedKeyDown(tKey, control | option, "t") }, {}, true,
            takenShortcutError, 1 },
        { "the modifiers of a refused chord are let go without a trace",
            { Edit {}, flags(control), flags(control | option), grabbedKeyDown(tKey, control | option, "t"),
                keyUp(tKey, control | option), flags(control), flags(0) },
            {}, true, takenShortcutError, 1 },
        { "after a refused chord a lone Shift is only Shift",
            { Edit {}, flags(control | option), grabbedKeyDown(tKey, control | option, "t"), flags(0), flags(shift),
                flags(0) },
            {}, true, validationError, 2 },
        { "after a refused chord the next one records",
            { Edit {}, flags(control | option), grabbedKeyDown(tKey, control | option, "t"), flags(0), flags(control),
                flags(control | shift), keyDown(kKey, control | shift, "k") },
            { shortcut(control | shift, kKey, QStringLiteral("k")) }, false, std::nullopt, 1 },
        { "Shift with a letter would fire while typing", { Edit {}, flags(shift), keyDown(kKey, shift, "K") }, {}, true,
            shiftWithTypingKeyError, 1 },
        { "Shift with space would fire while typing", { Edit {}, keyDown(spaceKey, shift, "space") }, {}, true,
            shiftWithTypingKeyError, 1 },
        { "Shift with a layout character would fire while typing", { Edit {}, keyDown(enyeKey, shift, "Ñ") }, {}, true,
            shiftWithTypingKeyError, 1 },
        { "Shift with a function key types nothing", { Edit {}, keyDown(f5Key, shift, "f5") },
            { shortcut(shift, f5Key, QStringLiteral("f5")) }, false, std::nullopt, 0 },
        { "Super with a letter", { Edit {}, keyDown(14, command, "e") }, { shortcut(command, 14, QStringLiteral("e")) },
            false, std::nullopt, 0 },
    };

    // Each case gets a new Harness, so the counts and stored shortcuts start empty.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness;
        for (const Step &step : c.steps) {
            if (std::holds_alternative<Edit>(step)) {
                harness.recorder.startShortcutRecording();
            } else if (std::holds_alternative<Reset>(step)) {
                harness.recorder.resetShortcutToDefault();
            } else if (std::holds_alternative<LeaveTab>(step)) {
                // LeaveTab passes false to stopShortcutRecording, which stops recording but keeps
                // the error, as the tab-change cases expect.
                harness.recorder.stopShortcutRecording(false);
            } else {
                // Every key event is consumed while recording.
                EXPECT_TRUE(harness.send(std::get<KeyEvent>(step)));
            }
        }
        EXPECT_EQ(harness.stored, c.stored);
        EXPECT_EQ(harness.recorder.isRecordingShortcut(), c.recording);
        // The key monitor lives exactly as long as the recording.
        EXPECT_EQ(harness.recorder.hasMonitor(), c.recording);
        // Installs minus removals is 1 exactly while recording, so each stop destroys the monitor
        // it installed.
        EXPECT_EQ(harness.installs - harness.removals, c.recording ? 1 : 0);
        EXPECT_EQ(harness.recorder.shortcutRecordingError(), c.error);
        EXPECT_EQ(harness.beeps, c.beeps);
        if (!c.recording) {
            // Whenever recording has ended, the pending modifier set must be empty.
            EXPECT_EQ(harness.recorder.pendingRecordedModifierFlagsRawValue(), 0u);
        }
    }
}

TEST(PushToTalkShortcutRecorderTest, TheRecordedShortcutShowsAsTheModelNamesIt)
{
    Harness harness;
    harness.recorder.startShortcutRecording();
    harness.send(flags(control));
    harness.send(flags(control | shift));
    // The display " K " is trimmed and lowercased to "k", and displayParts lists the modifier
    // names before it, control first and then shift.
    harness.send(keyDown(kKey, control | shift, " K "));
    ASSERT_EQ(harness.stored.size(), 1u);
    EXPECT_EQ(harness.stored.front().keyDisplay, QStringLiteral("k"));
    EXPECT_EQ(harness.stored.front().displayParts(),
        QStringList({ BuddyPushToTalkShortcut::modifierDisplayNames(control).front(),
            BuddyPushToTalkShortcut::modifierDisplayNames(shift).front(), QStringLiteral("k") }));
}

TEST(PushToTalkShortcutRecorderTest, TheErrorKeepsTheLanguageOfItsMoment)
{
    Harness harness;
    harness.language = AssistantLanguageOption::latinAmericanSpanish;
    harness.recorder.startShortcutRecording();
    // Shift alone, let go, is refused while the language is Spanish. Switching to English
    // afterwards leaves the Spanish text in place.
    harness.send(flags(shift));
    harness.send(flags(0));
    harness.language = AssistantLanguageOption::english;
    EXPECT_EQ(harness.recorder.shortcutRecordingError(), PushToTalkShortcutRecorder::validationError.spanish);
    // The next refusal speaks the language of its own moment.
    harness.send(keyDown(kKey, 0, "k"));
    EXPECT_EQ(harness.recorder.shortcutRecordingError(), PushToTalkShortcutRecorder::validationError.english);
}

TEST(PushToTalkShortcutRecorderTest, NothingIsConsumedOnceRecordingEnded)
{
    Harness harness;
    harness.recorder.startShortcutRecording();
    const PushToTalkShortcutRecorder::KeyHandler handler = harness.handlers.back();
    // A second start while recording cancels and destroys the monitor. The old handler then
    // returns false, consuming nothing, and nothing is stored.
    harness.recorder.startShortcutRecording(); // Cancel
    EXPECT_EQ(harness.removals, 1);
    EXPECT_FALSE(handler(keyDown(kKey, control, "k")));
    EXPECT_TRUE(harness.stored.empty());
}

TEST(PushToTalkShortcutRecorderTest, ARecorderThatGoesAwayWhileRecordingRemovesItsMonitor)
{
    int removals = 0;
    {
        // Only the monitor factory is given; the other callbacks stay empty because starting and
        // destroying the recorder need only that one here.
        PushToTalkShortcutRecorder recorder({ {}, {}, {}, [&](PushToTalkShortcutRecorder::KeyHandler) {
                                                 auto monitor = std::make_unique<QObject>();
                                                 QObject::connect(
                                                     monitor.get(), &QObject::destroyed, [&] { ++removals; });
                                                 return monitor;
                                             } });
        recorder.startShortcutRecording();
        EXPECT_EQ(removals, 0);
    }
    // Leaving the scope destroys the recorder mid-recording, and the monitor with it, which counts
    // exactly one removal.
    EXPECT_EQ(removals, 1);
}

// A shortcut in use that could not be written to the settings says so, for a recorded one and for the reset alike;
// the next save that works clears it.
TEST(PushToTalkShortcutRecorderTest, AShortcutThatCouldNotBeSavedSaysSo)
{
    Harness harness;
    // When saving fails, recording still ends and the save error is shown, in the language of the
    // moment.
    harness.saves = false;
    harness.recorder.startShortcutRecording();
    harness.send(keyDown(spaceKey, control | option, "space"));
    EXPECT_FALSE(harness.recorder.isRecordingShortcut());
    ASSERT_EQ(harness.stored.size(), 1u) << "still handed over: it works until a restart";
    EXPECT_EQ(harness.recorder.shortcutRecordingError(), PushToTalkShortcutRecorder::saveError.english);

    harness.language = AssistantLanguageOption::latinAmericanSpanish;
    harness.recorder.resetShortcutToDefault();
    // The reset goes through the same failing save, so it reports the save error too, now in
    // Spanish.
    EXPECT_EQ(harness.recorder.shortcutRecordingError(), PushToTalkShortcutRecorder::saveError.spanish);

    harness.saves = true;
    harness.recorder.startShortcutRecording();
    harness.send(keyDown(kKey, control, "k"));
    EXPECT_EQ(harness.recorder.shortcutRecordingError(), std::nullopt);
}
