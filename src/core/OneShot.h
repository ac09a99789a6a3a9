#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

// A value handed once to the one coroutine that waits for it. The waiter is resumed by a queued call, never inside
// the code that settles it, and its state is shared, so settling and waiting may outlive the object that made the
// wait: a coroutine resumed after its owner is gone must check for that itself (a QPointer) before touching it.
// Copies share one state. Main thread.
template<typename T> class OneShot
{
public:
    OneShot()
        : m_state(std::make_shared<State>())
    {
    }

    bool isSettled() const { return m_state->value.has_value(); }

    // The first value counts; later ones are ignored.
    void settle(T value) const
    {
        if (m_state->value) {
            return;
        }
        m_state->value = std::move(value);
        if (!m_state->handle) {
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state = m_state] {
                if (std::coroutine_handle<> handle = std::exchange(state->handle, {})) {
                    handle.resume();
                }
            },
            Qt::QueuedConnection);
    }

    // Await a named local of this type (GCC 12 destroys braced temporaries in co_await twice).
    bool await_ready() const noexcept { return m_state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { m_state->handle = handle; }
    T await_resume() const { return *m_state->value; }

private:
    struct State {
        std::coroutine_handle<> handle;
        std::optional<T> value;
    };
    std::shared_ptr<State> m_state;
};
