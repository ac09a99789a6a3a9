#pragma once

#include "core/CancelToken.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

// Every delay, poll and timeout of the application goes through a Scheduler, so that tests can replace real
// time with virtual time (tests/support/VirtualScheduler). Timers fire on the scheduler's thread (the main
// thread); a timer whose context object is destroyed is dropped.
class Scheduler : public QObject
{
    Q_OBJECT

public:
    using TimerId = quint64;
    using Duration = std::chrono::milliseconds;

    explicit Scheduler(QObject *parent = nullptr);

    // Time since an arbitrary origin; only differences mean anything.
    virtual Duration monotonicNow() const = 0;
    // Wall-clock time, for comparisons with server timestamps such as token expiry.
    virtual QDateTime currentDateTime() const = 0;

    // Runs `callback` once, `delay` from now. Returns an id for cancel(); ids are never 0 and never reused.
    virtual TimerId schedule(Duration delay, QObject *context, std::function<void()> callback) = 0;
    // Runs `callback` every `interval` until cancelled.
    virtual TimerId scheduleRepeating(Duration interval, QObject *context, std::function<void()> callback) = 0;
    // Harmless for ids that already fired or were cancelled.
    virtual void cancel(TimerId id) = 0;
    virtual bool isScheduled(TimerId id) const = 0;

    // Completes after `delay`, or earlier when `token` is cancelled. True when the whole delay passed.
    QCoro::Task<bool> sleep(Duration delay, CancelToken token = CancelToken());

    // The real-time scheduler of the process (created on first use, on the main thread).
    static Scheduler &system();
};

// Owns one scheduled timer and cancels it when reset or destroyed. Move-only. A timer outliving its scheduler (an
// object destroyed at exit, after the application took the real-time scheduler with it) has nothing left to cancel.
class ScheduledTimer
{
public:
    ScheduledTimer() = default;
    ScheduledTimer(Scheduler &scheduler, Scheduler::TimerId id);
    ScheduledTimer(ScheduledTimer &&other) noexcept;
    ScheduledTimer &operator=(ScheduledTimer &&other) noexcept;
    ScheduledTimer(const ScheduledTimer &) = delete;
    ScheduledTimer &operator=(const ScheduledTimer &) = delete;
    ~ScheduledTimer();

    void reset();
    bool isActive() const;

private:
    QPointer<Scheduler> m_scheduler;
    Scheduler::TimerId m_id = 0;
};
