#include "overlay/PointerSampler.h"

#include <algorithm>

PointerSampler::PointerSampler(PointerLocation &pointer, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_pointer(pointer)
    , m_scheduler(scheduler)
{
}

PointerSampler::SubscriptionId PointerSampler::subscribe(QObject *receiver,
                                                         std::function<void(const QPointF &)> onSample)
{
    const SubscriptionId id = m_nextId++;
    m_subscriptions.push_back({id, QPointer<QObject>(receiver), std::move(onSample)});
    updateTimer();
    return id;
}

void PointerSampler::unsubscribe(SubscriptionId id)
{
    std::erase_if(m_subscriptions, [id](const Subscription &subscription) { return subscription.id == id; });
    updateTimer();
}

void PointerSampler::updateTimer()
{
    std::erase_if(m_subscriptions, [](const Subscription &subscription) { return !subscription.receiver; });
    if (m_subscriptions.empty()) {
        m_timer.reset();
    } else if (!m_timer.isActive()) {
        m_stillTicks = 0;
        startTimer(interval);
    }
}

void PointerSampler::startTimer(Scheduler::Duration every)
{
    m_resting = every == restingInterval;
    m_timer = ScheduledTimer(m_scheduler, m_scheduler.scheduleRepeating(every, this, [this] { tick(); }));
}

void PointerSampler::tick()
{
    const QPointF position = m_pointer.position();
    if (position == m_lastPosition) {
        ++m_stillTicks;
    } else {
        m_lastPosition = position;
        m_stillTicks = 0;
    }
    if (m_resting && m_stillTicks == 0) {
        startTimer(interval);
    } else if (!m_resting && m_stillTicks >= stillTicksBeforeResting) {
        startTimer(restingInterval);
    }
    // Listeners may unsubscribe (or subscribe) while being told; walk a snapshot of the ids.
    std::vector<SubscriptionId> ids;
    ids.reserve(m_subscriptions.size());
    for (const auto &subscription : m_subscriptions) {
        ids.push_back(subscription.id);
    }
    for (const SubscriptionId id : ids) {
        const auto it = std::find_if(m_subscriptions.begin(), m_subscriptions.end(),
                                     [id](const Subscription &subscription) { return subscription.id == id; });
        if (it == m_subscriptions.end() || !it->receiver) {
            continue;
        }
        const auto onSample = it->onSample;
        onSample(position);
    }
    updateTimer();
}
