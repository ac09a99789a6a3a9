#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

// Hand-built key events delivered the way the application delivers a window system's key: a press is first offered
// to the shortcut map, then goes to `target`. `modifiers` is the state before the event, as X11 reports it.
namespace ApplicationKeyboard {

inline void send(
    QWidget *target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString &text = QString())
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

// For a fixture: a window of the application with a text field and an application-wide Control+Shift+K shortcut,
// counting the key events that reach the field and the shortcut's activations. Keys go to the field.
class FieldWindow
{
protected:
    // Builds the window, shows and activates it, and focuses the field.
    void openFieldWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        layout->addWidget(field);
        field->installEventFilter(&fieldKeys);
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), &window);
        shortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcutActivations; });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
    }

    void send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString &text = QString())
    {
        ApplicationKeyboard::send(field, type, key, modifiers, text);
    }
    void typeText(const QString &text) { ApplicationKeyboard::typeText(field, text); }
    void pressControlShiftK() { ApplicationKeyboard::pressControlShiftK(field); }

    QWidget window;
    QLineEdit *field = nullptr;
    KeyCounter fieldKeys;
    int shortcutActivations = 0;
};

} // namespace ApplicationKeyboard
