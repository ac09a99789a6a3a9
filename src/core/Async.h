#pragma once

#include "core/CancelToken.h"
#include "core/Log.h"
#include "core/Scheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pemo::detail {

// Keeps the callable (and so everything a coroutine lambda captured) alive until its task has finished,
// and makes sure an escaping exception is logged instead of vanishing with the detached task.
template<typename F> QCoro::Task<> runHeld(std::shared_ptr<F> callable)
{
    try {
        co_await (*callable)();
    } catch (const std::exception &error) {
        Log::error(QStringLiteral("⚠️ Pemo: background task failed: %1").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        Log::error(QStringLiteral("⚠️ Pemo: background task failed with an unknown error"));
    }
}

template<typename T> struct TimeLimitedResult {
    std::optional<T> value;
    CancelToken arrived;
};

template<typename T> QCoro::Task<> keepResult(QCoro::Task<T> task, std::shared_ptr<TimeLimitedResult<T>> result)
{
    T value = co_await std::move(task);
    result->value = std::move(value);
    result->arrived.cancel();
}

} // namespace pemo::detail

// Starts an asynchronous operation without running any of it inline: the start is posted to `context`'s event
// loop, so deliveries that are already queued run first. `callable` returns a QCoro::Task; it is not started
// when `context` is destroyed before the posted start runs. The task is detached: use a CancelToken to stop it.
template<typename F> void spawn(QObject *context, F &&callable)
{
    auto held = std::make_shared<std::decay_t<F>>(std::forward<F>(callable));
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        context ? context : QCoreApplication::instance(),
        [held, guard, hadContext = context != nullptr] {
            if (hadContext && !guard) {
                return;
            }
            pemo::detail::runHeld(held);
        },
        Qt::QueuedConnection);
}

// Awaits `task` for at most `limit`: its value, or none when the time ran out first. The task cannot be stopped
// from here; it runs on to its end and a late value is dropped.
template<typename T>
QCoro::Task<std::optional<T>> withinTimeLimit(Scheduler &scheduler, Scheduler::Duration limit, QCoro::Task<T> task)
{
    auto result = std::make_shared<pemo::detail::TimeLimitedResult<T>>();
    pemo::detail::keepResult(std::move(task), result);
    if (!result->value) {
        auto waiting = scheduler.sleep(limit, result->arrived);
        co_await std::move(waiting);
    }
    co_return std::move(result->value);
}
