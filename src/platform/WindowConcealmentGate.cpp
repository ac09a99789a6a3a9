#include "platform/WindowConcealmentGate.h"

#include <QCoreApplication>

// Suspends a capture until the gate passes it on.
struct WindowConcealmentGate::Turn {
    WindowConcealmentGate *gate;

    bool await_ready() const noexcept { return !gate->m_isHeld && gate->m_waiting.empty(); }
    void await_suspend(std::coroutine_handle<> handle) { gate->m_waiting.push_back(handle); }
    void await_resume() const noexcept { }
};

WindowConcealmentGate &WindowConcealmentGate::shared()
{
    static WindowConcealmentGate *instance = new WindowConcealmentGate(QCoreApplication::instance());
    return *instance;
}

QCoro::Task<> WindowConcealmentGate::acquire()
{
    // A named awaiter: GCC 12 mishandles the lifetime of braced temporaries inside co_await expressions.
    Turn turn { this };
    co_await turn;
    m_isHeld = true;
}

void WindowConcealmentGate::holdWindows(QList<quintptr> windows)
{
    if (m_isHeld) {
        m_windows = std::move(windows);
    }
}

void WindowConcealmentGate::setPaintedPart(quintptr window, std::function<QRect()> part)
{
    if (part) {
        m_paintedParts.insert(window, std::move(part));
    } else {
        m_paintedParts.remove(window);
    }
}

std::optional<QRect> WindowConcealmentGate::paintedPart(quintptr window) const
{
    const auto it = m_paintedParts.constFind(window);
    if (it == m_paintedParts.constEnd()) {
        return std::nullopt;
    }
    return (*it)();
}

void WindowConcealmentGate::release()
{
    if (!m_isHeld) {
        return;
    }
    m_isHeld = false;
    m_windows.clear();
    Q_EMIT released();
    if (m_waiting.empty()) {
        return;
    }
    // The next capture goes on from the event loop, not inside the caller's release.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_isHeld || m_waiting.empty()) {
                return;
            }
            const std::coroutine_handle<> next = m_waiting.front();
            m_waiting.pop_front();
            next.resume();
        },
        Qt::QueuedConnection);
}
