#pragma once

#include <QTest>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

// Runs a client call from a test: the call starts at once and its result or exception is kept for the test to
// inspect once the event loop has carried it to the end.
template<typename T> struct CallOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr error;
    bool done = false;

    // Rethrows the call's exception as the given type; nullptr when it ended otherwise.
    template<typename E> std::optional<E> errorAs() const
    {
        if (!error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

namespace detail {
template<typename T> QCoro::Task<> keepOutcome(QCoro::Task<T> task, std::shared_ptr<CallOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value = std::monostate {};
        } else {
            outcome->value = co_await task;
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}
} // namespace detail

template<typename T> std::shared_ptr<CallOutcome<T>> startCall(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<CallOutcome<T>>();
    detail::keepOutcome(std::move(task), outcome);
    return outcome;
}

template<typename T> bool waitForCall(const std::shared_ptr<CallOutcome<T>> &outcome, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] { return outcome->done; }, timeoutMs);
}

inline QCoro::Task<std::optional<QString>> fixedAccessToken(std::optional<QString> token)
{
    co_return token;
}
