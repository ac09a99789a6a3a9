#include "design/FrameClock.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <vector>

// One timer per scheduler and frame rate, running while any of its clocks runs. A child of the scheduler, found
// through a property of it, so it lives exactly as long as the timers it schedules.
class FramePulse : public QObject
{
public:
    static FramePulse &of(Scheduler &scheduler, int framesPerSecond)
    {
        const QByteArray key = "frameClock.pulse." + QByteArray::number(framesPerSecond);
        if (QObject *pulse = scheduler.property(key.constData()).value<QObject *>()) {
            return *static_cast<FramePulse *>(pulse);
        }
        auto *pulse = new FramePulse(scheduler, framesPerSecond);
        scheduler.setProperty(key.constData(), QVariant::fromValue<QObject *>(pulse));
        return *pulse;
    }

    void add(FrameClock *clock)
    {
        remove(clock);
        const Scheduler::Duration now = m_scheduler.monotonicNow();
        if (m_members.empty() && !m_ticking) {
            m_origin = now;
            m_frame = 0;
            scheduleNext();
        }
        // Half a frame at least: a clock started right before a frame (a view drawing on a pointer read and
        // starting its clock again) does not draw twice in a row.
        const double notBefore = double(now.count()) + frameLength() / 2;
        m_members.push_back({ clock, m_nextSerial++, notBefore });
    }

    void remove(FrameClock *clock)
    {
        std::erase_if(m_members, [clock](const Member &member) { return member.clock == clock; });
        if (m_members.empty() && !m_ticking) {
            m_timer.reset();
        }
    }

private:
    struct Member {
        FrameClock *clock;
        quint64 serial;
        double notBefore; // milliseconds of the scheduler's clock
    };

    FramePulse(Scheduler &scheduler, int framesPerSecond)
        : QObject(&scheduler)
        , m_scheduler(scheduler)
        , m_framesPerSecond(framesPerSecond)
    {
    }

    double frameLength() const { return 1000.0 / double(m_framesPerSecond); }
    Scheduler::Duration due(long long frame) const
    {
        return m_origin + Scheduler::Duration(std::llround(double(frame) * frameLength()));
    }

    void scheduleNext()
    {
        const Scheduler::Duration now = m_scheduler.monotonicNow();
        ++m_frame;
        // A pulse that fell behind (a long frame) skips the frames it missed instead of ticking them back to back.
        while (due(m_frame) <= now) {
            ++m_frame;
        }
        // No context object: m_timer cancels the tick when the pulse goes away, and a per-frame context would leave
        // one destroyed() connection per frame behind on the system scheduler.
        m_timer = ScheduledTimer(m_scheduler, m_scheduler.schedule(due(m_frame) - now, nullptr, [this] { tick(); }));
    }

    void tick()
    {
        const double now = double(m_scheduler.monotonicNow().count());
        // Ticks may stop, start or destroy clocks: walk a snapshot and look each member up again before its turn.
        QVarLengthArray<quint64, 8> due;
        for (const Member &member : m_members) {
            if (member.notBefore <= now) {
                due.push_back(member.serial);
            }
        }
        m_ticking = true;
        for (const quint64 serial : due) {
            const auto it = std::find_if(
                m_members.begin(), m_members.end(), [serial](const Member &member) { return member.serial == serial; });
            if (it != m_members.end()) {
                it->clock->tick();
            }
        }
        m_ticking = false;
        if (m_members.empty()) {
            m_timer.reset();
        } else {
            scheduleNext();
        }
    }

    Scheduler &m_scheduler;
    int m_framesPerSecond;
    Scheduler::Duration m_origin { 0 };
    long long m_frame = 0;
    std::vector<Member> m_members;
    quint64 m_nextSerial = 1;
    bool m_ticking = false;
    ScheduledTimer m_timer;
};

FrameClock::FrameClock(Scheduler &scheduler, int framesPerSecond, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_framesPerSecond(std::max(1, framesPerSecond))
{
}

FrameClock::~FrameClock()
{
    stop();
}

void FrameClock::start(std::function<void()> onFrame)
{
    m_onFrame = std::move(onFrame);
    if (!m_pulse) {
        m_pulse = &FramePulse::of(m_scheduler, m_framesPerSecond);
    }
    m_pulse->add(this);
    m_running = true;
}

void FrameClock::stop()
{
    if (m_running && m_pulse) {
        m_pulse->remove(this);
    }
    m_running = false;
    m_onFrame = nullptr;
}

void FrameClock::tick()
{
    // A copy: the tick may stop the clock or start it with another function.
    const auto onFrame = m_onFrame;
    if (onFrame) {
        onFrame();
    }
}
