// Every keyboard layout the desktop's keyboard data offers, paired with US as desktops pair them ("us,ru"), loaded into
// the X server as the desktop's settings load it and read as the key source reads it: in each of the two groups,
// every letter a-z fires its shortcut on the key that types it there (or, where the group types it nowhere, on the
// key that types it in the other group) and on no other key, and is recorded as that letter; a group that types
// every letter records each of its keys as what it types. What each key types comes from the server's core mapping,
// apart from the key map under test. The keys are played through the key map to the monitor and to the recorder's
// translation; ShortcutRecorderXvfbTest plays real key events for a few of these desktops.

#include "mainwindow/ShortcutRecorderKeyMonitor.h"
#include "platform/linux/X11KeyMap.h"
#include "platform/linux/X11KeyboardState.h"
#include "support/FakeKeyEventSource.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDesktop.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <array>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

using BuddyPushToTalkShortcut::ShortcutTransition;

namespace {

constexpr quint32 leftControl = 37;
constexpr quint32 leftAlt = 64;
constexpr quint64 controlAndOption = KeyModifierFlags::control | KeyModifierFlags::option;

// The keys of a PC keyboard's typing block that type characters: the digit row, the three letter rows and the key
// between left Shift and Z.
std::vector<quint32> typingKeys()
{
    std::vector<quint32> keys;
    for (quint32 keycode = 10; keycode <= 61; ++keycode) {
        if (keycode != 22 && keycode != 23 && keycode != 36 && keycode != 37 && keycode != 50) {
            keys.push_back(keycode);
        }
    }
    keys.push_back(94);
    return keys;
}

// The layouts of the keyboard data's list, by name ("us", "el"...).
QStringList shippedLayouts()
{
    QFile list(QStringLiteral("/usr/share/X11/xkb/rules/evdev.lst"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QStringList layouts;
    bool inLayouts = false;
    while (!list.atEnd()) {
        const QString line = QString::fromUtf8(list.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('!'))) {
            inLayouts = line == QStringLiteral("! layout");
        } else if (inLayouts && !line.isEmpty()) {
            layouts << line.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
        }
    }
    return layouts;
}

// The X server's keyboard, for as long as the test runs; US again at the end.
class ServerKeyboard
{
public:
    ServerKeyboard()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~ServerKeyboard()
    {
        QProcess::execute(QStringLiteral("setxkbmap"), { QStringLiteral("-layout"), QStringLiteral("us") });
        if (m_display) {
            XkbLockGroup(m_display, XkbUseCoreKbd, 0);
            XCloseDisplay(m_display);
        }
    }
    ServerKeyboard(const ServerKeyboard &) = delete;
    ServerKeyboard &operator=(const ServerKeyboard &) = delete;

    Display *display() const { return m_display; }

    // Loads `layouts` as the desktop's settings do; the symbols the server then holds ("pc+us+gr:2+inet(evdev)").
    QString load(const QString &layouts)
    {
        if (QProcess::execute(QStringLiteral("setxkbmap"), { QStringLiteral("-layout"), layouts }) != 0) {
            return {};
        }
        XkbDescPtr keyboard = XkbAllocKeyboard();
        if (!keyboard) {
            return {};
        }
        QString symbols;
        if (XkbGetNames(m_display, XkbSymbolsNameMask, keyboard) == Success && keyboard->names
            && keyboard->names->symbols != None) {
            char *name = XGetAtomName(m_display, keyboard->names->symbols);
            symbols = QString::fromLatin1(name);
            XFree(name);
        }
        XkbFreeKeyboard(keyboard, 0, True);
        return symbols;
    }

    // Locks `group` as a layout switcher does; false when the keyboard has no such group.
    bool lockGroup(unsigned int group)
    {
        XkbLockGroup(m_display, XkbUseCoreKbd, group);
        XSync(m_display, False);
        XkbStateRec state {};
        return XkbGetState(m_display, XkbUseCoreKbd, &state) == Success && unsigned(state.group) == group;
    }

    // What each key types in `group` without modifiers, as the core protocol's mapping tells it (where a key of one
    // group repeats it for the second).
    std::map<quint32, quint32> firstLevel(unsigned int group) const
    {
        int minKeycode = 0;
        int maxKeycode = 0;
        XDisplayKeycodes(m_display, &minKeycode, &maxKeycode);
        int perKeycode = 0;
        KeySym *mapping = XGetKeyboardMapping(m_display, KeyCode(minKeycode), maxKeycode - minKeycode + 1, &perKeycode);
        std::map<quint32, quint32> keysyms;
        if (!mapping) {
            return keysyms;
        }
        const int column = int(group) * 2;
        for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
            if (column < perKeycode) {
                KeySym lower = NoSymbol;
                KeySym upper = NoSymbol;
                XConvertCase(mapping[(keycode - minKeycode) * perKeycode + column], &lower, &upper);
                keysyms[quint32(keycode)] = quint32(lower);
            }
        }
        XFree(mapping);
        return keysyms;
    }

private:
    Display *m_display;
};

// A key's press and release with Control and Alt held, as the key source gives them.
struct KeyTap {
    quint32 keycode;
    KeyboardEvent down;
    KeyboardEvent up;
};

std::vector<KeyTap> tapsWithControlAndAlt(const X11KeyMap &keyMap, const std::vector<quint32> &keys)
{
    X11KeyboardState keyboard;
    keyboard.setKeyMap(keyMap);
    keyboard.rawKey(leftControl, true);
    keyboard.rawKey(leftAlt, true);
    std::vector<KeyTap> taps;
    for (const quint32 keycode : keys) {
        const auto down = keyboard.rawKey(keycode, true);
        const auto up = keyboard.rawKey(keycode, false);
        if (down && up) {
            EXPECT_EQ(down->modifierFlags, controlAndOption);
            taps.push_back({ keycode, *down, *up });
        }
    }
    return taps;
}

} // namespace

TEST(ShortcutLayoutsXvfbTest, EveryLetterFiresAndRecordsInBothGroupsOfEveryLayoutPairedWithUs)
{
    if (const std::string why = XvfbDesktop::missing({ "setxkbmap" }); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const QStringList layouts = shippedLayouts();
    ASSERT_GT(layouts.size(), 1) << "no list of layouts in the keyboard data";
    ServerKeyboard server;
    ASSERT_NE(server.display(), nullptr);
    if (!server.load(QStringLiteral("us,ru")).contains(QStringLiteral("+ru:2"))) {
        GTEST_SKIP() << "this X server keeps its keymap: setxkbmap changes nothing";
    }

    // One group of one desktop: its keys' taps, and for each letter the keys that must fire it.
    struct Group {
        std::string name; // "us,el, group 1"
        std::vector<KeyTap> taps;
        std::array<std::set<quint32>, 26> firesLetter;
    };
    std::vector<Group> groups;
    const std::vector<quint32> keys = typingKeys();
    for (const QString &layout : layouts) {
        SCOPED_TRACE(layout.toStdString());
        const QString pair = QStringLiteral("us,") + layout;
        if (!server.load(pair).contains(QStringLiteral("+%1:2").arg(layout))) {
            // Only a name the list holds for the user's own layout, with no symbols in the data, may not load.
            EXPECT_FALSE(QFile::exists(QStringLiteral("/usr/share/X11/xkb/symbols/") + layout)) << "did not load";
            continue;
        }
        const std::map<quint32, quint32> us = server.firstLevel(0);
        for (const unsigned int index : { 0u, 1u }) {
            if (!server.lockGroup(index)) {
                continue; // the layout is US's twin, kept as one group
            }
            Group &group = groups.emplace_back();
            group.name = pair.toStdString() + ", group " + std::to_string(index);
            SCOPED_TRACE(group.name);
            const std::map<quint32, quint32> typed = server.firstLevel(index);
            group.taps = tapsWithControlAndAlt(X11KeyMap::fromDisplay(server.display()), keys);

            bool typesEveryLetter = true;
            for (quint32 letter = XK_a; letter <= XK_z; ++letter) {
                std::set<quint32> &fires = group.firesLetter[letter - XK_a];
                for (const quint32 keycode : keys) {
                    if (typed.count(keycode) && typed.at(keycode) == letter) {
                        fires.insert(keycode);
                    }
                }
                if (fires.empty()) {
                    typesEveryLetter = false;
                    for (const quint32 keycode : keys) {
                        if (us.count(keycode) && us.at(keycode) == letter) {
                            fires.insert(keycode);
                        }
                    }
                }
            }
            for (const KeyTap &tap : group.taps) {
                const auto recorded = ShortcutRecorderKeyMonitor::translate(tap.down);
                ASSERT_TRUE(recorded.has_value());
                for (quint32 letter = XK_a; letter <= XK_z; ++letter) {
                    if (group.firesLetter[letter - XK_a].count(tap.keycode)) {
                        EXPECT_EQ(recorded->keyCode, X11KeyMap::keyCodeForKeysym(letter)) << "key " << tap.keycode;
                        EXPECT_EQ(recorded->keyDisplay, QString(QChar(char16_t(letter)))) << "key " << tap.keycode;
                    }
                }
                // A group that has every letter keeps its other keys as they are: its punctuation is never renamed
                // after a letter of the other group.
                if (typesEveryLetter) {
                    EXPECT_EQ(recorded->keyCode, X11KeyMap::keyCodeForLayoutKeysym(typed.at(tap.keycode)))
                        << "key " << tap.keycode << " types " << std::hex << typed.at(tap.keycode);
                }
            }
        }
    }

    // Each letter's shortcut, with every key of every group played to the monitor.
    TestEnvironment environment;
    FakeKeyEventSource source;
    GlobalPushToTalkShortcutMonitor monitor(source);
    monitor.start();
    std::set<quint32> firing;
    quint32 tapped = 0;
    QObject::connect(
        &monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher, [&](ShortcutTransition transition) {
            if (transition == ShortcutTransition::pressed) {
                firing.insert(tapped);
            }
        });
    for (quint32 letter = XK_a; letter <= XK_z; ++letter) {
        const QString name = QChar(char16_t(letter));
        SCOPED_TRACE(name.toStdString());
        BuddyPushToTalkShortcut::saveConfiguration(
            { controlAndOption, X11KeyMap::keyCodeForKeysym(letter).value(), name });
        for (const Group &group : groups) {
            firing.clear();
            for (const KeyTap &tap : group.taps) {
                tapped = tap.keycode;
                source.deliver(tap.down);
                source.deliver(tap.up);
            }
            EXPECT_EQ(firing, group.firesLetter[letter - XK_a]) << group.name << ": the keys that fire it";
        }
    }
    RecordProperty("groups", int(groups.size()));
}
