#pragma once

#include "core/Scheduler.h"

#include <QPointer>

#include <map>

// Virtual time for tests: nothing fires until the test advances the clock. advance() runs every timer that
// falls due, in order of due time (then of scheduling), processing posted events between them, so spawned
// tasks and queued deliveries run as they would in real time.
class VirtualScheduler final : public Scheduler
{
    Q_OBJECT

public:
    explicit VirtualScheduler(QObject *parent = nullptr);

    Duration monotonicNow() const override { return m_now; }
    QDateTime currentDateTime() const override;
    TimerId schedule(Duration delay, QObject *context, std::function<void()> callback) override;
    TimerId scheduleRepeating(Duration interval, QObject *context, std::function<void()> callback) override;
    void cancel(TimerId id) override;
    bool isScheduled(TimerId id) const override;

    void advance(Duration duration);
    // Runs posted events (and timers due now) until nothing more is pending.
    void runPending();
    // Advances in small steps until `condition` holds or `limit` has passed; returns whether it holds.
    bool advanceUntil(const std::function<bool()> &condition, Duration limit, Duration step = Duration(10));

    void setWallClockOrigin(const QDateTime &origin) { m_wallOrigin = origin; }
    std::size_t scheduledCount() const { return m_timers.size(); }
    // Timer callbacks run so far: how often something woke up.
    std::size_t firedCount() const { return m_fired; }

private:
    struct Timer {
        Duration due;
        Duration interval; // zero for single-shot
        bool hasContext;
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    TimerId add(Duration delay, bool repeating, QObject *context, std::function<void()> callback);
    bool fireNextDue(Duration limit);

    Duration m_now { 0 };
    QDateTime m_wallOrigin;
    TimerId m_nextId = 1;
    std::map<TimerId, Timer> m_timers;
    std::size_t m_fired = 0;
};
