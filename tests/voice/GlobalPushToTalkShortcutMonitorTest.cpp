/*
 * Checks the push-to-talk shortcut monitor against a fake keyboard, so no real key events are
 * involved. A Harness builds the monitor on a FakeKeyEventSource and records each published signal
 * as a letter. It replays short scripts of presses, releases and repeats, and hands back the
 * letters recorded since the last check. Most tests create a TestEnvironment first, then save any
 * shortcut configuration they need, then build the harness and call start. The tests cover how key
 * sequences become transitions and stop-speech or other-key signals, why a start failed and what
 * it logs, the back-off of failing starts, and what stop, a configuration change and a lost
 * connection do to a held shortcut.
 */
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include "support/FakeKeyEventSource.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace BuddyPushToTalkShortcut;
using Reason = GlobalPushToTalkShortcutMonitor::StartFailureReason;
using Fake = FakeKeyEventSource;

namespace {

// Script names map to key codes. QHash::value returns 0 for a name missing from this table, which
// is the same code as "a", so an unknown name acts as "a" rather than failing.
const QHash<QString, quint16> keyNames {
    { "ctrl", Fake::leftControl },
    { "rctrl", Fake::rightControl },
    { "opt", Fake::leftOption },
    { "ropt", Fake::rightOption },
    { "shift", Fake::leftShift },
    { "rshift", Fake::rightShift },
    { "cmd", Fake::leftCommand },
    { "rcmd", Fake::rightCommand },
    { "space", spaceKeyCode },
    { "esc", escapeKeyCode },
    { "a", 0 },
    { "t", 17 },
    { "left", 123 },
};

// A monitor on a fake keyboard that records what it sends as "P" (pressed), "R" (released), "S" (stop speech) and
// "O" (another key pressed while a modifier-only shortcut is held).
class Harness
{
public:
    // These three connections turn signals into letters in the order the monitor emits them. Qt
    // calls a signal's slots in connection order, so a subscriber that a test adds later runs
    // after these have recorded.
    Harness()
        : monitor(source)
    {
        QObject::connect(&monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher,
            [this](ShortcutTransition transition) {
                // The flag is already written when the transition arrives.
                EXPECT_EQ(monitor.isShortcutCurrentlyPressed(), transition == ShortcutTransition::pressed);
                sent << (transition == ShortcutTransition::pressed ? "P" : "R");
            });
        QObject::connect(&monitor, &GlobalPushToTalkShortcutMonitor::stopSpeechPublisher, [this] { sent << "S"; });
        QObject::connect(&monitor, &GlobalPushToTalkShortcutMonitor::otherKeyPressedWhileHeldPublisher, [this] {
            EXPECT_TRUE(monitor.isShortcutCurrentlyPressed()) << "another key does not release the shortcut";
            sent << "O";
        });
    }

    // "+key" presses, "-key" releases, "*key" repeats a held key.
    void play(const QString &script)
    {
        // Steps are split on single spaces with empty parts skipped, so extra spaces are harmless.
        // step.mid(1) drops the sign before the lookup, so "+ctrl" becomes
        // press(Fake::leftControl).
        for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const quint16 key = keyNames.value(step.mid(1));
            // Only '+' and '-' are tested, so any other first character becomes a repeat of a key
            // the script should already hold; "*" is used only by convention.
            switch (step.at(0).toLatin1()) {
            case '+':
                source.press(key);
                break;
            case '-':
                source.release(key);
                break;
            default:
                source.repeat(key);
            }
        }
    }

    // Joining with spaces and then clearing means each comparison sees only the letters recorded
    // since the previous takeSent, such as "P O O R".
    QString takeSent()
    {
        const QString result = sent.join(QLatin1Char(' '));
        sent.clear();
        return result;
    }

    // The source must stay declared before the monitor, because members are built in declaration
    // order and the monitor is constructed with this source.
    Fake source;
    GlobalPushToTalkShortcutMonitor monitor;
    QStringList sent;
};

// Builds a shortcut of modifiers plus one key. The third field is fixed at "k", which no test here
// checks.
ShortcutConfiguration withKey(quint64 flags, quint16 keyCode)
{
    return { flags, keyCode, QStringLiteral("k") };
}

} // namespace

TEST(GlobalPushToTalkShortcutMonitorTest, TurnsKeysIntoTransitions)
{
    // Named controlOption because these cases treat the default shortcut as Control plus Option
    // with no key, which the "function cannot be pressed" case relies on.
    const auto controlOption = ShortcutConfiguration::defaultConfiguration();
    const auto controlOptionSpace = withKey(controlModifierFlag | optionModifierFlag, spaceKeyCode);
    struct Case {
        const char *name;
        ShortcutConfiguration shortcut;
        const char *script;
        const char *expected;
    };
    // Worked example, "typing while held": +ctrl +opt gives P and +a gives O. The repeat *a and
    // the releases add nothing, +space gives a second O, and -opt gives R, so the result is "P O O
    // R". In "a key held before the chord only repeats", the repeats of a key pressed before the
    // chord are not new presses, so no O appears. In the last case Escape publishes S before the
    // chord's P, even though Escape is the shortcut's own key.
    const Case cases[] = {
        { "chord then release option", controlOption, "+ctrl +opt +shift -opt -shift -ctrl", "P R" },
        { "chord then release control", controlOption, "+ctrl +opt -ctrl -opt", "P R" },
        { "option first", controlOption, "+opt +ctrl -opt -ctrl", "P R" },
        { "right-hand keys", controlOption, "+rctrl +ropt -ropt -rctrl", "P R" },
        { "mixed hands", controlOption, "+ctrl +ropt -ropt -ctrl", "P R" },
        { "both controls, one let go", controlOption, "+ctrl +rctrl +opt -ctrl -rctrl -opt", "P R" },
        { "extra modifiers first", controlOption, "+cmd +shift +ctrl +opt -cmd -opt", "P R" },
        { "typing while held", controlOption, "+ctrl +opt +a *a -a +space -space -opt", "P O O R" },
        { "another shortcut's key", controlOption, "+ctrl +opt +t -t -opt -ctrl", "P O R" },
        { "another shortcut's key held past the chord", controlOption, "+ctrl +opt +left *left -opt -ctrl -left",
            "P O R" },
        { "a key held before the chord only repeats", controlOption, "+a +ctrl +opt *a *a -a -opt", "P R" },
        { "other keys after the release", controlOption, "+ctrl +opt -opt +t -t -ctrl", "P R" },
        { "typing alone", controlOption, "+a -a +ctrl +a -a -ctrl", "" },
        { "one modifier only", controlOption, "+ctrl +shift -shift -ctrl", "" },
        { "bits outside the mask ignored", ShortcutConfiguration { 0xC0000 | 0x1, std::nullopt, std::nullopt },
            "+ctrl +opt -opt", "P R" },
        // No key presses Function here: such a shortcut is never in force, Control+Option is.
        { "function cannot be pressed", ShortcutConfiguration { shiftModifierFlag | functionModifierFlag, {}, {} },
            "+shift +cmd -shift -cmd +ctrl +opt", "P" },
        { "key chord with repeats", controlOptionSpace, "+ctrl +opt +space *space *space -ctrl -opt -space", "P R" },
        { "key chord, other keys while held", controlOptionSpace, "+ctrl +opt +space +t -t -space", "P R" },
        { "key chord, key released first", controlOptionSpace, "+ctrl +opt +space -space -opt -ctrl", "P R" },
        { "key before modifiers", controlOptionSpace, "+space +ctrl +opt -space", "" },
        { "key chord with command as well", controlOptionSpace, "+cmd +ctrl +opt +space -space", "P R" },
        { "key chord missing a modifier", controlOptionSpace, "+ctrl +space -space", "" },
        { "modifiers alone for a key chord", controlOptionSpace, "+ctrl +opt -opt -ctrl", "" },
        { "key chord pressed twice", controlOptionSpace, "+ctrl +opt +space -space +space -space", "P R P R" },
        { "escape pressed and held", controlOption, "+esc *esc *esc -esc", "S" },
        { "escape twice", controlOption, "+esc -esc +esc -esc", "S S" },
        { "escape while the chord is held", controlOption, "+ctrl +opt +esc -esc -opt", "P S O R" },
        { "escape as the shortcut's key", withKey(controlModifierFlag, escapeKeyCode), "+ctrl +esc *esc -esc",
            "S P R" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh environment, made before saveConfiguration, so it reads only its
        // own shortcut and no settings carry over from the previous case.
        TestEnvironment environment;
        saveConfiguration(c.shortcut);
        Harness harness;
        // start runs before the LogCapture exists, so its own log lines are not captured. The
        // empty-log check therefore covers only the handling of the scripted keys.
        harness.monitor.start();
        LogCapture log;
        harness.play(QString::fromLatin1(c.script));
        EXPECT_EQ(harness.takeSent(), QString::fromLatin1(c.expected));
        EXPECT_TRUE(log.lines().isEmpty()) << "keys are never logged";
    }
}

TEST(GlobalPushToTalkShortcutMonitorTest, StartReportsWhyItDidNotRun)
{
    struct Case {
        bool accessibility;
        bool inputMonitoring;
        KeyEventSource::StartResult result;
        std::optional<Reason> reason;
        const char *logged;
    };
    using R = KeyEventSource::StartResult;
    // With a permission missing, the reason given is that permission even though the source would
    // start. Accessibility is reported whenever it is missing, whatever Input Monitoring says.
    // When both are granted, creationFailed maps to eventTapCreationFailed and attachFailed maps
    // to runLoopSourceCreationFailed.
    const Case cases[] = {
        { .accessibility = false,
            .inputMonitoring = false,
            .result = R::started,
            .reason = Reason::accessibilityPermissionMissing,
            .logged = "missing Accessibility permission" },
        { .accessibility = false,
            .inputMonitoring = true,
            .result = R::started,
            .reason = Reason::accessibilityPermissionMissing,
            .logged = "missing Accessibility permission" },
        { .accessibility = true,
            .inputMonitoring = false,
            .result = R::started,
            .reason = Reason::inputMonitoringPermissionMissing,
            .logged = "missing Input Monitoring permission" },
        { .accessibility = true,
            .inputMonitoring = true,
            .result = R::creationFailed,
            .reason = Reason::eventTapCreationFailed,
            .logged = "couldn't create key event tap" },
        { .accessibility = true,
            .inputMonitoring = true,
            .result = R::attachFailed,
            .reason = Reason::runLoopSourceCreationFailed,
            .logged = "couldn't attach key event tap" },
        { .accessibility = true,
            .inputMonitoring = true,
            .result = R::started,
            .reason = std::nullopt,
            .logged = "✅ Global push-to-talk: event tap is running" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        TestEnvironment environment;
        Harness harness;
        harness.source.accessibilityTrusted = c.accessibility;
        harness.source.inputMonitoringAllowed = c.inputMonitoring;
        harness.source.nextStartResult = c.result;
        // Unlike the previous test, the capture starts before start, so the starting line with
        // both permission values can be checked.
        LogCapture log;
        harness.monitor.start();
        // Together these three checks require the monitor to report running, to have no failure
        // reason and to have the source running in exactly the same cases.
        EXPECT_EQ(harness.monitor.isEventTapRunning(), !c.reason.has_value());
        EXPECT_EQ(harness.monitor.lastStartFailureReason(), c.reason);
        EXPECT_EQ(harness.source.isRunning(), !c.reason.has_value());
        EXPECT_TRUE(log.contains(QStringLiteral("🎛️ Global push-to-talk: starting monitor (accessibility: %1, "
                                                "inputMonitoring: %2)")
                                     .arg(c.accessibility ? "true" : "false", c.inputMonitoring ? "true" : "false")));
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged)));
    }
}

TEST(GlobalPushToTalkShortcutMonitorTest, RestartClearsTheReasonAndRepeatedStartOnlyReasserts)
{
    TestEnvironment environment;
    Harness harness;
    harness.source.accessibilityTrusted = false;
    harness.monitor.start();
    ASSERT_EQ(harness.monitor.lastStartFailureReason(), Reason::accessibilityPermissionMissing);

    harness.source.accessibilityTrusted = true;
    harness.monitor.start();
    EXPECT_TRUE(harness.monitor.isEventTapRunning());
    EXPECT_FALSE(harness.monitor.lastStartFailureReason().has_value());

    LogCapture log;
    harness.source.accessibilityTrusted = false; // not asked again while running
    harness.monitor.start();
    EXPECT_TRUE(harness.monitor.isEventTapRunning());
    // startCount is 1. The first start stopped at the Accessibility check without calling the
    // source, the second started it, and the third, made while running, never reached the source.
    EXPECT_EQ(harness.source.startCount, 1);
    EXPECT_TRUE(log.lines().isEmpty());

    // Stop is called twice to show that a second stop is harmless. No failure reason appears
    // afterwards, since stopping is not a failed start.
    harness.monitor.stop();
    harness.monitor.stop();
    EXPECT_FALSE(harness.monitor.isEventTapRunning());
    EXPECT_FALSE(harness.source.isRunning());
    EXPECT_FALSE(harness.monitor.lastStartFailureReason().has_value());
}

TEST(GlobalPushToTalkShortcutMonitorTest, ASourceThatCannotStartIsTriedLessAndLessOftenAndQuietly)
{
    TestEnvironment environment;
    Harness harness;
    harness.source.nextStartResult = KeyEventSource::StartResult::creationFailed;
    LogCapture log;
    // What the 1.5 s permission poll does for five minutes.
    for (int poll = 0; poll < 200; ++poll) {
        harness.monitor.start();
    }
    // Tries at calls 1, 3, 6, 11, 20, 37, 70, 135 and 200: then every 65th call, about every 100 s.
    EXPECT_EQ(harness.source.startCount, 9);
    // Only the first failing try logs; the eight later tries are quiet.
    EXPECT_EQ(log.lines().size(), 2) << "one start line and one failure line: " << log.lines().join(u'|').toStdString();
    EXPECT_EQ(harness.monitor.lastStartFailureReason(), Reason::eventTapCreationFailed);
    EXPECT_FALSE(harness.monitor.isEventTapRunning());

    // When it can start after all, the next try succeeds and the back-off is over.
    harness.source.nextStartResult = KeyEventSource::StartResult::started;
    // maximumSkippedStarts + 1 calls guarantee at least one real try wherever the back-off counter
    // stands, because no gap skips more calls than that.
    for (int poll = 0; poll <= GlobalPushToTalkShortcutMonitor::maximumSkippedStarts; ++poll) {
        harness.monitor.start();
    }
    EXPECT_TRUE(harness.monitor.isEventTapRunning());
    EXPECT_FALSE(harness.monitor.lastStartFailureReason().has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Global push-to-talk: event tap is running")));

    // A stop (permissions withdrawn) forgets the back-off: the next start tries at once.
    harness.monitor.stop();
    harness.source.nextStartResult = KeyEventSource::StartResult::creationFailed;
    harness.monitor.start();
    // This stop resets the back-off once more. Without it, the next start would be call 2 of the
    // back-off begun by the failing try just before, and the schedule above skips call 2.
    harness.monitor.stop();
    harness.source.nextStartResult = KeyEventSource::StartResult::started;
    harness.monitor.start();
    EXPECT_TRUE(harness.monitor.isEventTapRunning());
}

TEST(GlobalPushToTalkShortcutMonitorTest, StopForgetsAHeldShortcutSilently)
{
    TestEnvironment environment;
    Harness harness;
    harness.monitor.start();
    harness.play("+ctrl +opt");
    ASSERT_EQ(harness.takeSent(), "P");

    // Stop clears the held flag without publishing R, as the empty result after the restart shows.
    harness.monitor.stop();
    EXPECT_FALSE(harness.monitor.isShortcutCurrentlyPressed());
    harness.play("-opt +opt"); // unseen while stopped

    // Starting again publishes nothing, even though Control and Option are still down on the fake
    // keyboard.
    harness.monitor.start();
    EXPECT_EQ(harness.takeSent(), "");
    // Pressing Shift gives P because Control and Option are still down and extra modifiers do not
    // block the chord, as in "extra modifiers first". Releasing Option then gives R.
    harness.play("+shift -shift -opt");
    EXPECT_EQ(harness.takeSent(), "P R");
}

TEST(GlobalPushToTalkShortcutMonitorTest, ANewShortcutAppliesToTheNextEvent)
{
    TestEnvironment environment;
    Harness harness;
    harness.monitor.start();
    harness.play("+ctrl +opt");
    ASSERT_EQ(harness.takeSent(), "P");

    // Now Shift + Control: the held state carries over, and the next change missing Shift releases.
    saveConfiguration({ shiftModifierFlag | controlModifierFlag, std::nullopt, std::nullopt });
    // With Control, Option and Command down but no Shift, the new Shift+Control shortcut is not
    // matched, so the held state ends with R. Adding Shift then matches it and gives P, even
    // though Option and Command are extra.
    harness.play("+cmd");
    EXPECT_EQ(harness.takeSent(), "R");
    harness.play("+shift");
    EXPECT_EQ(harness.takeSent(), "P");
}

TEST(GlobalPushToTalkShortcutMonitorTest, LosingTheDisplayStopsUntilStartedAgain)
{
    TestEnvironment environment;
    Harness harness;
    harness.monitor.start();
    harness.play("+ctrl +opt");
    ASSERT_EQ(harness.takeSent(), "P");

    LogCapture log;
    // The monitor must end up stopped, with the held flag cleared and no failure reason, because
    // nothing failed to start.
    harness.source.loseConnection();
    EXPECT_FALSE(harness.monitor.isEventTapRunning());
    EXPECT_FALSE(harness.monitor.isShortcutCurrentlyPressed());
    EXPECT_FALSE(harness.monitor.lastStartFailureReason().has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("lost the connection")));

    harness.monitor.start();
    EXPECT_TRUE(harness.monitor.isEventTapRunning());
    // Control is still held, so releasing and pressing Option again completes the chord. The lone
    // "P" also shows that losing the connection published no R.
    harness.play("-opt +opt");
    EXPECT_EQ(harness.takeSent(), "P");
}

TEST(GlobalPushToTalkShortcutMonitorTest, SubscriberMayStopTheMonitorInsideTheEvent)
{
    TestEnvironment environment;
    Harness harness;
    // This is connected after the Harness's own handler, so "S" is recorded before this stop runs.
    // The second +esc then reaches a stopped monitor and adds no second S.
    QObject::connect(&harness.monitor, &GlobalPushToTalkShortcutMonitor::stopSpeechPublisher, &harness.monitor,
        [&harness] { harness.monitor.stop(); });
    harness.monitor.start();
    harness.play("+esc -esc +esc");
    EXPECT_EQ(harness.takeSent(), "S");
    EXPECT_FALSE(harness.monitor.isEventTapRunning());
}
