#pragma once

#include "mainwindow/PushToTalkShortcutRecorder.h"
#include "platform/KeyEventSource.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The shortcut recorder's key monitor, alive only while a shortcut is being recorded. Keys come from the desktop's
// key source, the same kind of source the global push-to-talk monitor matches with, watching the recorder's window:
// so the recorder sees every key the monitor can match, named as the layout names it, learns of a key another
// program's grab took before the window saw it, and never misses a modifier let go. The window's own key events are
// swallowed meanwhile, so no field, button or keyboard shortcut of it reacts; other windows keep their keys.
//
// The recording belongs to the recorder's focus: when focus leaves the recorder, the window stops being active or a
// sheet or dialog blocks it, `keyboardLost` is called (it may destroy the monitor). Destroying the monitor gives the
// keyboard back.
class ShortcutRecorderKeyMonitor final : public QObject
{
    Q_OBJECT

public:
    // `source` may be null (no way to watch the keyboard): recording then sees no key.
    ShortcutRecorderKeyMonitor(QWidget &recorder, std::unique_ptr<KeyEventSource> source,
        PushToTalkShortcutRecorder::KeyHandler handler, std::function<void()> keyboardLost, QObject *parent = nullptr);
    ~ShortcutRecorderKeyMonitor() override;

    // A desktop key event in the recorder's terms; none for a key-down repeat.
    static std::optional<PushToTalkShortcutRecorder::KeyEvent> translate(const KeyboardEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool belongsToRecorderWindow(QObject *object) const;
    void loseKeyboard();

    QPointer<QWidget> m_recorder;
    std::unique_ptr<KeyEventSource> m_source;
    PushToTalkShortcutRecorder::KeyHandler m_handler;
    std::function<void()> m_keyboardLost;
};
