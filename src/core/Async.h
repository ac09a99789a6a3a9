#pragma once

#include "core/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace pemo::detail {

// Keeps the callable (and so everything a coroutine lambda captured) alive until its task has finished,
// and makes sure an escaping exception is logged instead of vanishing with the detached task.
template<typename F>
QCoro::Task<> runHeld(std::shared_ptr<F> callable)
{
    try {
        co_await (*callable)();
    } catch (const std::exception &error) {
        Log::error(QStringLiteral("⚠️ Pemo: background task failed: %1").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        Log::error(QStringLiteral("⚠️ Pemo: background task failed with an unknown error"));
    }
}

} // namespace pemo::detail

// Starts an asynchronous operation without running any of it inline: the start is posted to `context`'s event
// loop, so deliveries that are already queued run first. `callable` returns a QCoro::Task; it is not started
// when `context` is destroyed before the posted start runs. The task is detached: use a CancelToken to stop it.
template<typename F>
void spawn(QObject *context, F &&callable)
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
