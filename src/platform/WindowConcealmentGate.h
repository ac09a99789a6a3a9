#pragma once

#include <QList>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>

// Our own windows are left out of a screenshot by one capture at a time: a capture conceals them and later puts
// back what it found, so a second capture concealing meanwhile would take the concealed state for the real one.
// While a capture holds a window, the window keeps its shape too (the capture would put back the old one, and a
// new shape could show the window in the picture); it applies a new shape once the capture lets go. Main thread.
class WindowConcealmentGate : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    static WindowConcealmentGate &shared();

    // Waits until no other capture holds our windows, then holds the gate until release(). Waiting captures take
    // their turn in the order they asked.
    QCoro::Task<> acquire();
    // The windows (native ids) the holder conceals.
    void holdWindows(QList<quintptr> windows);
    void release();

    bool isHeld() const { return m_isHeld; }
    bool holds(quintptr window) const { return m_isHeld && m_windows.contains(window); }

Q_SIGNALS:
    // The windows were let go; a window that held back a change applies it now.
    void released();

private:
    struct Turn;

    bool m_isHeld = false;
    QList<quintptr> m_windows;
    std::deque<std::coroutine_handle<>> m_waiting;
};
