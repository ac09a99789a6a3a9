// What a recorded shortcut is, key class by key class on the keyboard layouts people use, and that the global
// monitor then answers to exactly that chord: the same X11 key codes go through the recorder and through the monitor.
#include "mainwindow/PushToTalkShortcutRecorder.h"
#include "mainwindow/ShortcutRecorderKeyMonitor.h"
#include "platform/linux/X11KeyboardState.h"
#include "support/FakeKeyEventSource.h"
#include "support/TestEnvironment.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <map>
#include <vector>

using BuddyPushToTalkShortcut::ShortcutConfiguration;
using BuddyPushToTalkShortcut::ShortcutTransition;

namespace {

// Short names for the modifier bits, combined with | in the tables below, as in control | option.
constexpr quint64 control = KeyModifierFlags::control;
constexpr quint64 option = KeyModifierFlags::option;
constexpr quint64 shift = KeyModifierFlags::shift;
constexpr quint64 command = KeyModifierFlags::command;

// Evdev key codes of a PC keyboard.
enum Key : quint32 {
    // Each value goes as is to X11KeyboardState::rawKey, and in layout() it indexes the key table
    // at value minus 8, so every key code used here has to lie between 8 and 255.
    digit2 = 11,
    minusKey = 20, // the key right of 0
    equalKey = 21, // the key left of Backspace
    tKey = 28,
    yKey = 29,
    qKey = 24,
    bracketLeftKey = 34,
    bracketRightKey = 35,
    leftControl = 37,
    semicolonKey = 47,
    apostropheKey = 48,
    graveKey = 49,
    leftShift = 50,
    backslashKey = 51,
    eKey = 26,
    jKey = 44,
    leftAlt = 64,
    f5 = 71,
    keypad7 = 79,
    printKey = 107,
    rightAlt = 108,
    pauseKey = 127,
    leftSuper = 133,
    menuKey = 135,
    launchKey = 156,
};

// The first-level keysyms of one layout, over the keys every layout here shares. With `firstGroup`, the layout is the
// active second group of a two-layout desktop whose first group has `firstGroup` over those shared keys.
X11KeyMap layout(const std::map<quint32, quint32> &own, const std::map<quint32, quint32> &firstGroup = {})
{
    // Every group starts from these keys. An entry of `own` or `firstGroup` on the same key code
    // replaces the shared keysym, as Russian puts XK_Cyrillic_u on eKey over XK_e.
    const std::map<quint32, quint32> shared {
        { 9, XK_Escape },
        { leftControl, XK_Control_L },
        { leftShift, XK_Shift_L },
        { 62, XK_Shift_R },
        { leftAlt, XK_Alt_L },
        { 65, XK_space },
        { f5, XK_F5 },
        { keypad7, XK_KP_Home },
        { 105, XK_Control_R },
        { printKey, XK_Print },
        { rightAlt, XK_ISO_Level3_Shift },
        { pauseKey, XK_Pause },
        { leftSuper, XK_Super_L },
        { menuKey, XK_Menu },
        { launchKey, XF86XK_Launch1 },
        // The letters where the layouts below agree.
        { eKey, XK_e },
        { tKey, XK_t },
        { 45, XK_k },
    };
    // Copies the shared keys, then overlays `over`. Assignment rather than insert is what lets the
    // overlay win on a key code both maps hold.
    const auto group = [&shared](const std::map<quint32, quint32> &over) {
        std::map<quint32, quint32> keys = shared;
        for (const auto &[keycode, keysym] : over) {
            keys[keycode] = keysym;
        }
        return keys;
    };
    // A group's position here is its index into each key's keysyms: with firstGroup, that group is
    // index 0 and `own` is index 1; without it, `own` alone is index 0.
    std::vector<std::map<quint32, quint32>> groups;
    if (!firstGroup.empty()) {
        groups.push_back(group(firstGroup));
    }
    groups.push_back(group(own));
    // One entry per key code from 8 to 255, 248 in all; a key that no group names keeps an empty
    // keysym list.
    std::vector<X11KeyMap::KeyGroups> keys(256 - 8);
    // First pass: every key named by any group gets one zero-filled slot per group, so a key that
    // a group leaves out reads 0 in that group.
    for (const auto &keysyms : groups) {
        for (const auto &[keycode, keysym] : keysyms) {
            keys[keycode - 8].keysyms.resize(groups.size(), 0);
        }
    }
    // Second pass: each keysym goes into its group's slot, and every key any group names marks the
    // last group, `own`, as active, so the Russian and Greek maps come out with the US group
    // behind the active one.
    for (size_t index = 0; index < groups.size(); ++index) {
        for (const auto &[keycode, keysym] : groups[index]) {
            keys[keycode - 8].keysyms[index] = keysym;
            keys[keycode - 8].active = groups.size() - 1;
        }
    }
    // The 8 is the key code of the table's first entry, matching the minus 8 used above.
    return X11KeyMap::fromKeyGroups(8, keys);
}

// One-group maps: here digit2, qKey and yKey give 2, q and y, while German's yKey gives z and
// French's qKey gives a.
const X11KeyMap us = layout({ { digit2, XK_2 }, { qKey, XK_q }, { yKey, XK_y }, { apostropheKey, XK_apostrophe } });
const X11KeyMap spanish = layout(
    { { digit2, XK_2 }, { qKey, XK_q }, { yKey, XK_y }, { minusKey, XK_apostrophe }, { equalKey, XK_exclamdown },
        { bracketLeftKey, XK_dead_grave }, { bracketRightKey, XK_plus }, { semicolonKey, XK_ntilde },
        { apostropheKey, XK_dead_acute }, { graveKey, XK_masculine }, { backslashKey, XK_ccedilla } });
const X11KeyMap french = layout({ { 10, XK_ampersand }, { digit2, XK_eacute }, { qKey, XK_a }, { yKey, XK_y },
    { bracketLeftKey, XK_dead_circumflex }, { semicolonKey, XK_m } });
const X11KeyMap german = layout({ { digit2, XK_2 }, { qKey, XK_q }, { yKey, XK_z }, { minusKey, XK_ssharp },
    { equalKey, XK_dead_acute }, { bracketLeftKey, XK_udiaeresis }, { bracketRightKey, XK_plus } });
// The Russian and Greek groups of a desktop whose first group is US: their letters are also known by the US ones.
const std::map<quint32, quint32> usGroup { { digit2, XK_2 }, { qKey, XK_q }, { yKey, XK_y }, { jKey, XK_j },
    { semicolonKey, XK_semicolon }, { apostropheKey, XK_apostrophe } };
// Two groups, usGroup at index 0 and the Russian keys at index 1, active: qKey has
// XK_Cyrillic_shorti in the active group and q in the other.
const X11KeyMap russian
    = layout({ { digit2, XK_2 }, { qKey, XK_Cyrillic_shorti }, { yKey, XK_Cyrillic_en }, { eKey, XK_Cyrillic_u },
                 { tKey, XK_Cyrillic_ie }, { 45, XK_Cyrillic_el }, { jKey, XK_Cyrillic_o },
                 { semicolonKey, XK_Cyrillic_zhe }, { apostropheKey, XK_Cyrillic_e } },
        usGroup);
// Built like russian, with the Greek keys active: its qKey carries a semicolon and its
// semicolonKey a dead acute.
const X11KeyMap greek
    = layout({ { digit2, XK_2 }, { qKey, XK_semicolon }, { yKey, XK_Greek_upsilon }, { eKey, XK_Greek_epsilon },
                 { tKey, XK_Greek_tau }, { 45, XK_Greek_kappa }, { jKey, XK_Greek_xi }, { semicolonKey, XK_dead_acute },
                 { apostropheKey, XK_apostrophe } },
        usGroup);

// One recording case: the layout and chord it plays, and either the shortcut it must store or the
// refusal it must show.
struct Case {
    const char *name;
    const X11KeyMap *layout;
    std::vector<quint32> chord; // pressed in this order, let go in the reverse order
    // When empty, the case expects a refusal and `refusal` has to point at its text, since the
    // test reads c.refusal->english without a null check.
    std::optional<ShortcutConfiguration> recorded; // none: refused
    const LocalizedText *refusal = nullptr;
    // Only the press of the chord's last key is marked as not reaching the watched window; its
    // release and the other keys go out as usual.
    bool grabbed = false; // another program's passive grab takes the chord's last key
};

// Presses and lets go of `chord` through the key map, handing each event on.
template<typename Deliver>
void play(const X11KeyMap &keyMap, const std::vector<quint32> &chord, bool grabbed, Deliver deliver)
{
    // A new keyboard state on each call, so no key held during an earlier play carries over.
    X11KeyboardState keyboard;
    keyboard.setKeyMap(keyMap);
    for (size_t i = 0; i < chord.size(); ++i) {
        // rawKey can yield no event, and such a key then hands nothing on.
        if (auto event = keyboard.rawKey(chord[i], true)) {
            // Example: grabbed, with the chord leftControl, leftAlt, tKey, i is 2 on tKey, so only
            // that press has reachedWatchedWindow false.
            event->reachedWatchedWindow = !(grabbed && i + 1 == chord.size());
            deliver(*event);
        }
    }
    // Releases run back to front: the last key pressed goes first, the first modifier last.
    for (auto key = chord.rbegin(); key != chord.rend(); ++key) {
        if (auto event = keyboard.rawKey(*key, false)) {
            deliver(*event);
        }
    }
}

// The display text goes through fromUtf8 so that the non-ASCII literals in the tables, such as "ñ"
// or "ß", keep their characters.
ShortcutConfiguration shortcut(quint64 modifiers, quint16 keyCode, const char *display)
{
    return { modifiers, keyCode, QString::fromUtf8(display) };
}

// What one full press and release of a matched chord must publish: these two, in this order, and
// nothing else.
const std::vector<ShortcutTransition> pressAndRelease { ShortcutTransition::pressed, ShortcutTransition::released };

// The global monitor, matching the stored shortcut against the keys played to it.
class MonitoredDesktop
{
public:
    MonitoredDesktop()
    {
        // The monitor is started, then its publisher connected; every transition from a later play
        // lands in m_transitions.
        m_monitor.start();
        QObject::connect(&m_monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher,
            [this](ShortcutTransition transition) { m_transitions.push_back(transition); });
    }

    // The transitions that pressing and letting go of `chord` gives.
    std::vector<ShortcutTransition> play(const X11KeyMap &keyMap, const std::vector<quint32> &chord)
    {
        // Cleared first, so the result holds only this chord's transitions and not those of an
        // earlier play on the same desktop. The chord is played without a grab.
        m_transitions.clear();
        ::play(keyMap, chord, false, [this](const KeyboardEvent &event) { m_source.deliver(event); });
        return m_transitions;
    }

private:
    // Declared ahead of m_monitor, so it is built first and the monitor's initializer gets a
    // source that already exists; swapping the two members would hand the monitor an object not
    // yet constructed.
    FakeKeyEventSource m_source;
    GlobalPushToTalkShortcutMonitor m_monitor { m_source };
    std::vector<ShortcutTransition> m_transitions;
};

} // namespace

TEST(ShortcutRecorderLayoutTest, EveryKeyTheMonitorCanMatchIsRecordedAndMatchedAsItIs)
{
    // Letters are expected under the name the active group gives their key, so German yKey is
    // stored as z and French qKey as a. The Russian and Greek letter cases expect the same
    // shortcut as their US counterparts.
    const Case cases[] = {
        { "a letter", &us, { leftControl, leftAlt, 45 }, shortcut(control | option, 40, "k") },
        { "a letter where QWERTZ puts Z", &german, { leftControl, yKey }, shortcut(control, 6, "z") },
        { "a letter where AZERTY puts A", &french, { leftControl, qKey }, shortcut(control, 0, "a") },
        { "a digit", &us, { leftControl, digit2 }, shortcut(control, 19, "2") },
        { "the AZERTY digit row", &french, { leftControl, digit2 }, shortcut(control, 0x80E9, "é") },
        { "AZERTY's first digit key", &french, { leftControl, 10 }, shortcut(control, 0x8026, "&") },
        { "an F-key, even with Shift alone", &us, { leftShift, f5 }, shortcut(shift, 96, "f5") },
        { "the keypad", &us, { leftControl, keypad7 }, shortcut(control, 89, "7") },
        { "Super and a letter", &us, { leftSuper, eKey }, shortcut(command, 14, "e") },
        { "ñ", &spanish, { leftControl, semicolonKey }, shortcut(control, 0x80F1, "ñ") },
        { "+", &spanish, { leftControl, bracketRightKey }, shortcut(control, 0x802B, "+") },
        { "ç", &spanish, { leftControl, backslashKey }, shortcut(control, 0x80E7, "ç") },
        { "¡", &spanish, { leftAlt, equalKey }, shortcut(option, 0x80A1, "¡") },
        { "º", &spanish, { leftControl, graveKey }, shortcut(control, 0x80BA, "º") },
        { "a dead key", &spanish, { leftControl, apostropheKey }, shortcut(control, 0xFE51, "´") },
        { "another dead key", &french, { leftControl, bracketLeftKey }, shortcut(control, 0xFE52, "^") },
        { "ü", &german, { leftControl, bracketLeftKey }, shortcut(control, 0x80FC, "ü") },
        { "ß", &german, { leftControl, minusKey }, shortcut(control, 0x80DF, "ß") },
        { "a Russian letter, by its Latin name", &russian, { leftControl, leftAlt, 45 },
            shortcut(control | option, 40, "k") },
        { "a Greek letter, by its Latin name", &greek, { leftSuper, eKey }, shortcut(command, 14, "e") },
        { "a Russian letter on a sign's key", &russian, { leftControl, semicolonKey }, shortcut(control, 41, ";") },
        { "a digit in the Russian group", &russian, { leftControl, digit2 }, shortcut(control, 19, "2") },
        { "the sign the Greek group puts on Q: the letter of its key", &greek, { leftControl, qKey },
            shortcut(control, 12, "q") },
        { "a dead key in the Greek group", &greek, { leftControl, semicolonKey }, shortcut(control, 0xFE51, "´") },
        { "a sign in both groups", &greek, { leftControl, apostropheKey }, shortcut(control, 39, "'") },
        { "Print", &us, { leftControl, printKey }, shortcut(control, 0xFF61, "print") },
        { "Pause", &us, { leftAlt, pauseKey }, shortcut(option, 0xFF13, "pause") },
        { "Menu", &us, { leftSuper, menuKey }, shortcut(command, 0xFF67, "menu") },
        { "a key the numbering cannot hold", &us, { leftControl, launchKey }, std::nullopt,
            &PushToTalkShortcutRecorder::unusableKeyError },
        { "a chord the desktop grabbed", &us, { leftControl, leftAlt, tKey }, std::nullopt,
            &PushToTalkShortcutRecorder::takenShortcutError, true },
        { "Shift and a letter would fire while typing", &german, { leftShift, yKey }, std::nullopt,
            &PushToTalkShortcutRecorder::shiftWithTypingKeyError },
        { "Shift and ñ would fire while typing", &spanish, { leftShift, semicolonKey }, std::nullopt,
            &PushToTalkShortcutRecorder::shiftWithTypingKeyError },
        { "AltGr types @ on a Spanish 2", &spanish, { rightAlt, digit2 }, std::nullopt,
            &PushToTalkShortcutRecorder::levelShiftWithTypingKeyError },
        { "AltGr types @ on a German Q", &german, { rightAlt, qKey }, std::nullopt,
            &PushToTalkShortcutRecorder::levelShiftWithTypingKeyError },
        { "AltGr types [ on a Spanish key, Control or not", &spanish, { leftControl, rightAlt, bracketLeftKey },
            std::nullopt, &PushToTalkShortcutRecorder::levelShiftWithTypingKeyError },
        { "Shift and a Russian letter would fire while typing", &russian, { leftShift, 45 }, std::nullopt,
            &PushToTalkShortcutRecorder::shiftWithTypingKeyError },
        { "AltGr with a Greek letter", &greek, { rightAlt, 45 }, std::nullopt,
            &PushToTalkShortcutRecorder::levelShiftWithTypingKeyError },
        { "AltGr is no modifier of its own", &german, { rightAlt, f5 }, std::nullopt,
            &PushToTalkShortcutRecorder::validationError },
    };
    // Saved before each case, so a refusal can be checked as leaving exactly this shortcut in
    // place.
    const ShortcutConfiguration before = shortcut(control | shift, 35, "p");

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One environment per case, set up before anything is saved in it.
        TestEnvironment environment;
        BuddyPushToTalkShortcut::saveConfiguration(before);
        // Counts calls of the recorder's third callback: a refusal must make exactly one, a stored
        // shortcut none.
        int beeps = 0;
        PushToTalkShortcutRecorder::KeyHandler recorderKeys;
        // The four callbacks save the configuration, report English as the language (which is why
        // the refusal is compared with its english text), count a beep, and supply a key source.
        PushToTalkShortcutRecorder recorder({
            [](const ShortcutConfiguration &configuration) {
                return BuddyPushToTalkShortcut::saveConfiguration(configuration);
            },
            [] { return AssistantLanguageOption::english; },
            [&beeps] { ++beeps; },
            [&recorderKeys](PushToTalkShortcutRecorder::KeyHandler handler) {
                // The recorder's key handler is kept for the play below. The returned QObject is
                // only a placeholder, and its ownership passes to the recorder.
                recorderKeys = std::move(handler);
                return std::make_unique<QObject>();
            },
        });
        // Recording has to start before the keys are played: until the recorder calls the
        // key-source callback, recorderKeys is empty and every translated event is dropped.
        recorder.startShortcutRecording();
        play(*c.layout, c.chord, c.grabbed, [&](const KeyboardEvent &event) {
            // translate can yield nothing for an event, and the recorderKeys check drops events
            // when no handler was supplied.
            if (const auto translated = ShortcutRecorderKeyMonitor::translate(event); translated && recorderKeys) {
                recorderKeys(*translated);
            }
        });

        const ShortcutConfiguration stored = BuddyPushToTalkShortcut::loadConfiguration();
        // A refused case ends here: the stored shortcut is unchanged, recording goes on, and the
        // monitor is not tried.
        if (!c.recorded) {
            EXPECT_EQ(stored, before) << "refused: the shortcut stays";
            EXPECT_TRUE(recorder.isRecordingShortcut());
            EXPECT_EQ(recorder.shortcutRecordingError(), c.refusal->english);
            EXPECT_EQ(beeps, 1);
            continue;
        }
        // An accepted chord ends the recording and stores the expected configuration, with no
        // beep.
        EXPECT_EQ(stored, *c.recorded);
        EXPECT_FALSE(recorder.isRecordingShortcut());
        EXPECT_EQ(beeps, 0);

        // The monitor, fed the same keys, presses and releases on that chord; the key without its modifiers, or the
        // modifiers without the key, start nothing.
        MonitoredDesktop desktop;
        // Built after the store, in the same environment, and fed the same key codes, it must
        // publish exactly one press and one release.
        EXPECT_EQ(desktop.play(*c.layout, c.chord), pressAndRelease);
        // The chord's last key alone, with no modifier held.
        EXPECT_TRUE(desktop.play(*c.layout, { c.chord.back() }).empty());
        // Every key but the last; for leftControl, leftAlt, 45 that is leftControl and leftAlt
        // alone. Every case has at least two keys, so this never plays an empty chord.
        EXPECT_TRUE(desktop.play(*c.layout, std::vector<quint32>(c.chord.begin(), c.chord.end() - 1)).empty());
    }
}

// Shortcuts with Alt that an earlier recording may have stored: typing "@", "€" or "[" with AltGr fires none of them,
// while Alt itself still does.
TEST(ShortcutRecorderLayoutTest, AltGrCharactersNeverFireAnAltShortcut)
{
    // One stored Alt shortcut, its layout, and the key that is played first with AltGr and then
    // with left Alt.
    struct Row {
        const char *name;
        const X11KeyMap *layout;
        quint32 key;
        ShortcutConfiguration stored;
    };
    const Row rows[] = {
        { "@ on a German Q", &german, qKey, shortcut(option, 12, "q") },
        { "€ on a German E", &german, eKey, shortcut(option, 14, "e") },
        { "@ on a Spanish 2", &spanish, digit2, shortcut(option, 19, "2") },
        { "[ on a Spanish key", &spanish, bracketLeftKey, shortcut(option, 0xFE50, "`") },
        { "a Russian letter", &russian, 45, shortcut(option, 40, "k") },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TestEnvironment environment;
        // The shortcut is saved before the desktop is built, in the same order as the first test.
        BuddyPushToTalkShortcut::saveConfiguration(row.stored);
        MonitoredDesktop desktop;
        // rightAlt carries XK_ISO_Level3_Shift in every layout here, and that chord must publish
        // nothing.
        EXPECT_TRUE(desktop.play(*row.layout, { rightAlt, row.key }).empty());
        // The same key with leftAlt, which carries XK_Alt_L, must fire the shortcut with one press
        // and one release.
        EXPECT_EQ(desktop.play(*row.layout, { leftAlt, row.key }), pressAndRelease);
    }
}

// A shortcut recorded in one layout group of a two-layout desktop, played in each group: a key that types a letter
// of another script, or the ";" the Greek group puts on Q, answers to its Latin name as well, so K fires where the
// same key types "л" or "κ", and Q where it types ";"; a key that types a Latin character keeps only its own meaning
// (ß exists in the German group alone), and a shortcut stored on a Cyrillic letter still fires on it.
TEST(ShortcutRecorderLayoutTest, ALetterShortcutFiresInEveryGroupWhereItsKeyTypesItOrAnotherScript)
{
    // The Latin K and Q shortcuts, with the key codes the first test records for those letters.
    const ShortcutConfiguration controlAltK = shortcut(control | option, 40, "k");
    const ShortcutConfiguration controlAltQ = shortcut(control | option, 12, "q");
    // A code of 0x8000 plus the Cyrillic el keysym. The first test records that Russian key as
    // code 40, so this row stands for a shortcut stored by an earlier recording.
    const ShortcutConfiguration cyrillicEl
        = shortcut(control | option, quint16(0x8000 + XK_Cyrillic_el), "cyrillic el");
    // The code and display the first test stores for ß on the German minusKey.
    const ShortcutConfiguration sharpS = shortcut(control, 0x80DF, "ß");
    struct Row {
        const char *name;
        ShortcutConfiguration stored;
        const X11KeyMap *layout;
        std::vector<quint32> chord;
        // Whether the chord must publish one press and one release, or nothing at all.
        bool fires;
    };
    // Rows change one thing at a time: the group, the key, or which Alt is held. controlAltQ on
    // semicolonKey checks that the Greek dead key there is not taken for Q.
    const Row rows[] = {
        { "K in the US group", controlAltK, &us, { leftControl, leftAlt, 45 }, true },
        { "K where it types л", controlAltK, &russian, { leftControl, leftAlt, 45 }, true },
        { "K where it types κ", controlAltK, &greek, { leftControl, leftAlt, 45 }, true },
        { "Q where it types the Greek group's ;", controlAltQ, &greek, { leftControl, leftAlt, qKey }, true },
        { "Q in the US group", controlAltQ, &us, { leftControl, leftAlt, qKey }, true },
        { "the Greek group's dead key is no Q", controlAltQ, &greek, { leftControl, leftAlt, semicolonKey }, false },
        { "another key where it types о", controlAltK, &russian, { leftControl, leftAlt, jKey }, false },
        { "K where it types л, without Alt", controlAltK, &russian, { leftControl, 45 }, false },
        { "K where it types л, AltGr for Alt", controlAltK, &russian, { leftControl, rightAlt, 45 }, false },
        { "л stored by an earlier recording, in its group", cyrillicEl, &russian, { leftControl, leftAlt, 45 }, true },
        { "л stored by an earlier recording, in the US group", cyrillicEl, &us, { leftControl, leftAlt, 45 }, false },
        { "ß in the German group", sharpS, &german, { leftControl, minusKey }, true },
        { "ß's key in the US group types -", sharpS, &us, { leftControl, minusKey }, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TestEnvironment environment;
        BuddyPushToTalkShortcut::saveConfiguration(row.stored);
        MonitoredDesktop desktop;
        // Each row expects either the full press and release or no transition.
        EXPECT_EQ(
            desktop.play(*row.layout, row.chord), row.fires ? pressAndRelease : std::vector<ShortcutTransition> {});
    }
}
