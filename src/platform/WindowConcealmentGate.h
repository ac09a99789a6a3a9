#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <functional>
#include <optional>

// Our own windows are left out of a screenshot by one capture at a time: a capture takes their places as they are
// when it begins (and, where it must conceal them, later puts back what it found), so a second capture meanwhile
// would take a changing or concealed state for the real one.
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
    // The windows (native ids) the holder leaves out.
    void holdWindows(QList<quintptr> windows);
    void release();

    bool isHeld() const { return m_isHeld; }
    bool holds(quintptr window) const { return m_isHeld && m_windows.contains(window); }

    // A translucent window that paints only a small part of itself tells captures where, in window pixels, when
    // asked; they then leave out (or clear) just that part. An empty function forgets the window.
    void setPaintedPart(quintptr window, std::function<QRect()> part);
    // What the window paints now; none when it has not said (the whole window counts).
    std::optional<QRect> paintedPart(quintptr window) const;

Q_SIGNALS:
    // The windows were let go; a window that held back a change applies it now.
    void released();

private:
    struct Turn;

    bool m_isHeld = false;
    QList<quintptr> m_windows;
    QHash<quintptr, std::function<QRect()>> m_paintedParts;
    std::deque<std::coroutine_handle<>> m_waiting;
};
