#pragma once

#include "core/CancelToken.h"
#include "core/Scheduler.h"
#include "services/BackendRequest.h"

#include <QNetworkReply>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <vector>

// Helpers the backend clients share for one QNetworkReply in flight: waiting for it without blocking, and the
// idle and overall time limits, which go through the Scheduler like every other delay.
namespace BackendReply {

// Completes when the reply has bytes to read, has finished, or was destroyed. Destroyed with a coroutine frame that
// is destroyed while waiting, it no longer resumes it.
class ActivityAwaiter
{
public:
    explicit ActivityAwaiter(QNetworkReply *reply)
        : m_reply(reply)
    {
    }
    // GCC copies an awaiter named in co_await before it suspends: the copy waits on the same reply afresh.
    ActivityAwaiter(const ActivityAwaiter &other)
        : m_reply(other.m_reply)
    {
    }
    ActivityAwaiter &operator=(const ActivityAwaiter &) = delete;
    ~ActivityAwaiter();

    bool await_ready() const noexcept { return !m_reply || m_reply->isFinished() || m_reply->bytesAvailable() > 0; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept { }

private:
    struct Wake;
    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<Wake> m_wake;
};

// Aborts the reply when no bytes arrived for `idleTimeout`, or when `totalTimeout` passed since it started, or
// when `token` is cancelled. Owned by the coroutine that reads the reply.
class Watch
{
public:
    Watch(QNetworkReply *reply, Scheduler &scheduler, Scheduler::Duration idleTimeout, Scheduler::Duration totalTimeout,
        const CancelToken &token);
    ~Watch();
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;

    // Call after every read: bytes arrived, so the idle limit starts again.
    void noteActivity();
    bool timedOut() const { return m_state->timedOut; }

private:
    struct State {
        bool timedOut = false;
    };
    QPointer<QNetworkReply> m_reply;
    Scheduler &m_scheduler;
    Scheduler::Duration m_idleTimeout;
    std::shared_ptr<State> m_state;
    ScheduledTimer m_idleTimer;
    ScheduledTimer m_totalTimer;
    QMetaObject::Connection m_uploadConnection;
};

// Ends the reply when the reading coroutine leaves, however it leaves (an early return, a throw, or its frame
// being destroyed): whatever is still on the wire is dropped and the connection freed. The reply keeps its
// connections: it tells the network thread to drop the request through one of them, after it has emitted finished
// (which may be what resumed the leaving coroutine).
class Disposal
{
public:
    explicit Disposal(QNetworkReply *reply)
        : m_reply(reply)
    {
    }
    ~Disposal()
    {
        if (m_reply) {
            m_reply->abort();
            m_reply->deleteLater();
        }
    }
    Disposal(const Disposal &) = delete;
    Disposal &operator=(const Disposal &) = delete;

private:
    QPointer<QNetworkReply> m_reply;
};

// Reads the rest of the body, keeping at most `limit` bytes (the rest is read and dropped).
QCoro::Task<QByteArray> readToEnd(QNetworkReply *reply, qsizetype limit, Watch *watch);

// The request, ready to send (see BackendRequest::prepare); throws BackendRequestCancelled when the caller gave up
// while it was built.
QCoro::Task<QNetworkRequest> prepare(BackendRequest::Parameters parameters);

} // namespace BackendReply
