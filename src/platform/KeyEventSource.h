#pragma once

#include <QObject>
#include <QString>

#include <optional>

// One keyboard event of the whole desktop, seen by an observer that never takes it away from its receiver.
// Modifier bits are those of KeyModifierFlags; key codes use the same fixed numbering as the stored shortcut.
struct KeyboardEvent {
    enum class Type {
        keyDown, // a non-modifier key went down (or repeats while held)
        keyUp,
        flagsChanged, // a modifier key went down or up; `modifierFlags` is the new set
    };
    Type type = Type::keyDown;
    quint16 keyCode = 0;
    quint64 modifierFlags = 0; // modifiers held after this event
    bool isAutorepeat = false; // a key-down of a key that was already held
    // False for a key the numbering has no code for (keyCode is then 0): such keys are reported, but never match.
    bool hasKeyCode = true;
    // What the key shows without modifiers in the active layout ("k", "ñ", "print"); empty when not known.
    QString characters {};
    // For a key the active layout leaves without a Latin meaning (it types "л", or the ";" a Greek layout puts on
    // Q): its code and text in another layout that gives it one ("k", "q"), the name desktop shortcuts know it by.
    // None otherwise.
    std::optional<quint16> latinKeyCode {};
    QString latinCharacters {};
    // For a source that watches a window of ours: whether this key-down reached that window. False when another
    // client's grab took it (the desktop's own shortcuts), so the window never saw the key.
    bool reachedWatchedWindow = true;
};

// Observes every key press and release on the desktop, whichever window has the focus, without grabbing.
// Implementations: XInput2 raw events on X11; a scripted double in the tests.
class KeyEventSource : public QObject
{
    Q_OBJECT

public:
    enum class StartResult {
        started,
        creationFailed, // no way to observe the keyboard (no input extension, selection refused)
        attachFailed, // observation was set up but could not be hooked into the event loop
    };

    using QObject::QObject;

    // Whether the desktop lets this process observe other applications' keys. On X11 any client may, so both
    // mean that an X server is reachable.
    virtual bool isAccessibilityTrusted() = 0;
    virtual bool isInputMonitoringAllowed() = 0;

    // Begins delivering keyEvent(); already-held keys count as held. Calling it while running changes nothing.
    virtual StartResult start() = 0;
    // Stops delivering; safe when not running.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

Q_SIGNALS:
    void keyEvent(const KeyboardEvent &event);
    // The source stopped on its own (the connection to the display was lost); start() may try again.
    void stoppedUnexpectedly();
};
