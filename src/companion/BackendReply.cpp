/*
 * Helpers for coroutines that talk to the backend. ActivityAwaiter suspends a coroutine until its
 * reply reads data, finishes or is destroyed. Watch aborts a reply after an idle or a total
 * timeout and records the timeout in shared state. readToEnd loops between reading and awaiting
 * activity, restarting the idle timer on each received piece. prepare turns a request preparation
 * that yields nothing into a BackendRequestCancelled exception.
 */
#include "companion/BackendReply.h"

#include "companion/BackendRequestError.h"

namespace BackendReply {

// Shared by the awaiter and the three signal lambdas; resumed makes sure the coroutine is resumed
// at most once, even when several signals fire.
struct ActivityAwaiter::Wake {
    std::coroutine_handle<> handle;
    bool resumed = false;
    std::vector<QMetaObject::Connection> connections;

    void disconnect()
    {
        for (const auto &connection : connections) {
            QObject::disconnect(connection);
        }
        connections.clear();
    }
};

ActivityAwaiter::~ActivityAwaiter()
{
    // A signal arriving after the awaiter is gone must not resume the coroutine, so the wake is
    // marked resumed and disconnected here.
    if (m_wake) {
        m_wake->resumed = true;
        m_wake->disconnect();
    }
}

void ActivityAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_wake = std::make_shared<Wake>();
    m_wake->handle = handle;
    auto resume = [wake = m_wake] {
        if (wake->resumed) {
            return;
        }
        wake->resumed = true;
        wake->disconnect();
        wake->handle.resume();
    };
    QNetworkReply *reply = m_reply.data();
    m_wake->connections.push_back(QObject::connect(reply, &QIODevice::readyRead, resume));
    m_wake->connections.push_back(QObject::connect(reply, &QNetworkReply::finished, resume));
    // Waking on destroyed lets readToEnd see its QPointer go null and leave its loop.
    m_wake->connections.push_back(QObject::connect(reply, &QObject::destroyed, resume));
}

Watch::Watch(QNetworkReply *reply, Scheduler &scheduler, Scheduler::Duration idleTimeout,
    Scheduler::Duration totalTimeout, const CancelToken &token)
    : m_reply(reply)
    , m_scheduler(scheduler)
    , m_idleTimeout(idleTimeout)
    , m_state(std::make_shared<State>())
{
    token.abortOnCancel(reply);
    // Both timers share this action, and timedOut tells a timeout abort apart from other aborts.
    auto expire = [state = m_state, reply] {
        state->timedOut = true;
        reply->abort();
    };
    m_idleTimer = ScheduledTimer(scheduler, scheduler.schedule(idleTimeout, reply, expire));
    m_totalTimer = ScheduledTimer(scheduler, scheduler.schedule(totalTimeout, reply, expire));
    // Upload progress counts as activity too: a large body may take a while to leave.
    m_uploadConnection = QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [this] { noteActivity(); });
}

Watch::~Watch()
{
    QObject::disconnect(m_uploadConnection);
}

void Watch::noteActivity()
{
    // A finished or deleted reply gets no new idle timer.
    if (!m_reply || m_reply->isFinished()) {
        return;
    }
    auto expire = [state = m_state, reply = m_reply.data()] {
        state->timedOut = true;
        reply->abort();
    };
    m_idleTimer = ScheduledTimer(m_scheduler, m_scheduler.schedule(m_idleTimeout, m_reply.data(), expire));
}

QCoro::Task<QByteArray> readToEnd(QNetworkReply *reply, qsizetype limit, Watch *watch)
{
    QPointer<QNetworkReply> guard(reply);
    QByteArray body;
    while (guard) {
        const QByteArray piece = guard->readAll();
        if (!piece.isEmpty()) {
            if (watch) {
                watch->noteActivity();
            }
            // Bytes beyond the limit are read and dropped, so the reply is still drained: with
            // limit 10, 8 bytes kept and a 5-byte piece, 2 bytes are appended.
            body.append(piece.left(std::max<qsizetype>(0, limit - body.size())));
        }
        // The loop ends only once the reply is finished and no unread bytes remain.
        if (guard->isFinished() && guard->bytesAvailable() == 0) {
            break;
        }
        ActivityAwaiter activity(guard.data());
        co_await activity;
    }
    co_return body;
}

QCoro::Task<QNetworkRequest> prepare(BackendRequest::Parameters parameters)
{
    auto preparing = BackendRequest::prepare(std::move(parameters));
    std::optional<QNetworkRequest> request = co_await std::move(preparing);
    if (!request) {
        throw BackendRequestCancelled();
    }
    co_return std::move(*request);
}

} // namespace BackendReply
