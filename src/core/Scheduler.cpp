/*
 * Scheduler::sleep() suspends a coroutine until either a one-shot timer or a cancel token reaches
 * a shared finish step, which resumes it once and reports which of the two came first. system()
 * builds the process's real-time scheduler once and parents it to the application object.
 * ScheduledTimer holds a scheduler through a guarded pointer and cancels its id on reset(), on
 * move-assignment and on destruction.
 */
#include "core/Scheduler.h"

#include "core/SystemScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>
#include <memory>

Scheduler::Scheduler(QObject *parent)
    : QObject(parent)
{
}

namespace {

// Shared by the awaiter and both callbacks, so it outlives whichever of them ends first;
// `finished` is what makes the second path a no-op.
struct SleepState {
    std::coroutine_handle<> handle;
    Scheduler::TimerId timer = 0;
    bool finished = false;
    bool completedInFull = false;
};

// Resumes the sleeping coroutine exactly once: from the timer, or from a cancel posted to the scheduler's
// thread (a token may be cancelled from any thread).
struct SleepAwaiter {
    Scheduler *scheduler;
    Scheduler::Duration delay;
    CancelToken token;
    std::shared_ptr<SleepState> state = std::make_shared<SleepState>();

    // A token already cancelled skips suspension: await_resume() then returns the default false.
    bool await_ready() const noexcept { return token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        state->handle = handle;
        auto finish = [state = state, scheduler = scheduler](bool inFull) {
            if (state->finished) {
                return;
            }
            // Set before resume(), since the resumed coroutine may run on and trigger the other
            // path.
            state->finished = true;
            state->completedInFull = inFull;
            // Harmless when the timer is what fired: cancel() accepts ids that already fired.
            scheduler->cancel(state->timer);
            state->handle.resume();
        };
        state->timer = scheduler->schedule(delay, nullptr, [finish] { finish(true); });
        token.onCancel(nullptr, [finish, scheduler = QPointer<Scheduler>(scheduler)] {
            // The guarded pointer drops the cancel when the scheduler is gone; the queued call
            // brings the resume back to the scheduler's thread.
            if (scheduler) {
                QMetaObject::invokeMethod(
                    scheduler, [finish] { finish(false); }, Qt::QueuedConnection);
            }
        });
    }

    bool await_resume() const noexcept { return state->completedInFull; }
};

} // namespace

QCoro::Task<bool> Scheduler::sleep(Duration delay, CancelToken token)
{
    // A named awaiter: GCC 12 mishandles the lifetime of braced temporaries inside co_await expressions.
    SleepAwaiter awaiter { this, delay, std::move(token) };
    const bool completedInFull = co_await awaiter;
    co_return completedInFull;
}

Scheduler &Scheduler::system()
{
    // Created once; QCoreApplication owns and deletes it, after which ScheduledTimer's guarded
    // pointer reads null.
    static SystemScheduler *instance = new SystemScheduler(QCoreApplication::instance());
    return *instance;
}

ScheduledTimer::ScheduledTimer(Scheduler &scheduler, Scheduler::TimerId id)
    : m_scheduler(&scheduler)
    , m_id(id)
{
}

// The moved-from object is left empty, so its destructor cancels nothing.
ScheduledTimer::ScheduledTimer(ScheduledTimer &&other) noexcept
    : m_scheduler(std::exchange(other.m_scheduler, nullptr))
    , m_id(std::exchange(other.m_id, 0))
{
}

ScheduledTimer &ScheduledTimer::operator=(ScheduledTimer &&other) noexcept
{
    // Without this check, reset() would cancel the very timer about to be taken.
    if (this != &other) {
        reset();
        m_scheduler = std::exchange(other.m_scheduler, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

ScheduledTimer::~ScheduledTimer()
{
    reset();
}

void ScheduledTimer::reset()
{
    // Id 0 marks an empty holder, since a scheduler never hands out 0.
    if (m_scheduler && m_id != 0) {
        m_scheduler->cancel(m_id);
    }
    m_scheduler = nullptr;
    m_id = 0;
}

bool ScheduledTimer::isActive() const
{
    // Asks the scheduler as well: a one-shot timer that fired or was cancelled elsewhere still has
    // its id here.
    return m_scheduler && m_id != 0 && m_scheduler->isScheduled(m_id);
}
