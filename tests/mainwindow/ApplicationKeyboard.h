#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

// Hand-built key events delivered the way the application delivers a window system's key: a press is first offered
// to the shortcut map, then goes to `target`. `modifiers` is the state before the event, as X11 reports it.
namespace ApplicationKeyboard {

inline void send(QWidget *target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
    const QString &text = QString())
{
    if (type == QEvent::KeyPress && qt_sendShortcutOverrideEvent(target, 0, key, modifiers, text)) {
        return;
    }
    QKeyEvent event(type, key, modifiers, text);
    QApplication::sendEvent(target, &event);
}

inline void typeText(QWidget *target, const QString &text)
{
    for (QChar c : text) {
        send(target, QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        send(target, QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }
}

inline void pressControlShiftK(QWidget *target)
{
    send(target, QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    send(target, QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier);
    send(target, QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x0b"));
    send(target, QEvent::KeyRelease, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x0b"));
    send(target, QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    send(target, QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
}

// Counts the key events that reach a widget.
class KeyCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease
            || event->type() == QEvent::ShortcutOverride) {
            ++count;
        }
        return false;
    }
};

} // namespace ApplicationKeyboard
