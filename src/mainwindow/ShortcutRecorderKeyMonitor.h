#pragma once

#include "mainwindow/PushToTalkShortcutRecorder.h"
#include "platform/linux/X11KeyMap.h"

#include <QObject>

#include <optional>

class QKeyEvent;

// The shortcut recorder's key monitor: an event filter on the whole application, alive only while a shortcut is
// being recorded. It hands every key press, key release and modifier change of any of the application's windows to
// the recorder and swallows what the recorder consumes, shortcut matching included, so no text field, button or
// keyboard shortcut of the application reacts meanwhile. Destroying it gives the keyboard back.
//
// Keys are translated with the key map the global push-to-talk monitor uses, so the recorded shortcut is the very
// value that monitor matches: on X11 by the pressed key's meaning in the active layout (shifted symbols count as
// their key), elsewhere by Qt's key.
class ShortcutRecorderKeyMonitor final : public QObject
{
    Q_OBJECT

public:
    explicit ShortcutRecorderKeyMonitor(PushToTalkShortcutRecorder::KeyHandler handler, QObject *parent = nullptr);
    ~ShortcutRecorderKeyMonitor() override;

    // The factory the recorder is built with.
    static std::unique_ptr<QObject> install(PushToTalkShortcutRecorder::KeyHandler handler);

    // A key press or release in the shortcut model's terms; none for any other event. `keyMap` is the display's
    // keyboard mapping, used when the event carries an X11 keycode it knows.
    static std::optional<PushToTalkShortcutRecorder::KeyEvent> translate(
        const QKeyEvent &event, const X11KeyMap &keyMap);
    // Qt's modifier state in the model's bits: Alt and AltGr are Option, Meta (Super) is Command.
    static quint64 modifierFlags(Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PushToTalkShortcutRecorder::KeyHandler m_handler;
    X11KeyMap m_keyMap;
};
