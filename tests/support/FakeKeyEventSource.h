#pragma once

#include "platform/KeyEventSource.h"

#include <QHash>
#include <QSet>
#include <QString>

// A scripted keyboard: tests press and release keys (by the model's key codes) and the fake sends the events a
// real source would, tracking held modifiers the same way. Modifier keys (Control 59/62, Option 58/61,
// Shift 56/60, Command 55/54) give flagsChanged; any other key gives keyDown/keyUp, and pressing it again
// while held gives an autorepeat keyDown.
class FakeKeyEventSource : public KeyEventSource
{
    Q_OBJECT

public:
    // Model key codes of the modifier keys, left and right.
    static constexpr quint16 leftControl = 59, rightControl = 62, leftOption = 58, rightOption = 61, leftShift = 56,
                             rightShift = 60, leftCommand = 55, rightCommand = 54;

    using KeyEventSource::KeyEventSource;

    // What non-modifier keys show, for their events' `characters` ("k" for 40); keys not here show nothing.
    QHash<quint16, QString> keyCharacters;
    // Keys whose presses another program's grab takes: reported as not having reached the watched window.
    QSet<quint16> grabbedKeys;

    bool accessibilityTrusted = true;
    bool inputMonitoringAllowed = true;
    StartResult nextStartResult = StartResult::started;
    int startCount = 0;
    int stopCount = 0;

    bool isAccessibilityTrusted() override { return accessibilityTrusted; }
    bool isInputMonitoringAllowed() override { return inputMonitoringAllowed; }
    StartResult start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }

    // Sends nothing while stopped, but still tracks what is held (as the real keyboard would).
    void press(quint16 keyCode);
    void release(quint16 keyCode);
    // A key-down repeat of a held key.
    void repeat(quint16 keyCode);
    void pressAll(std::initializer_list<quint16> keyCodes);
    void releaseAll(std::initializer_list<quint16> keyCodes);

    // Any event, as it is (while running).
    void deliver(const KeyboardEvent &event) { send(event); }

    // The display went away: the source stops and says so.
    void loseConnection();

    quint64 heldModifierFlags() const;

private:
    void send(const KeyboardEvent &event);

    bool m_running = false;
    QSet<quint16> m_held;
};
