#include "overlay/PointerSampler.h"

#include <algorithm>
#include <utility>

PointerSampler::PointerSampler(PointerLocation &pointer, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_pointer(pointer)
    , m_scheduler(scheduler)
    , m_frames(scheduler, framesPerSecond)
{
    connect(&m_pointer, &PointerLocation::moved, this, &PointerSampler::onMoved);
    connect(&m_pointer, &PointerLocation::motionReportsLost, this, &PointerSampler::onMotionReportsLost);
}

PointerSampler::SubscriptionId PointerSampler::subscribe(
    QObject *receiver, std::function<void(const QPointF &)> onSample)
{
    const SubscriptionId id = m_nextId++;
    m_subscriptions.push_back({ id, QPointer<QObject>(receiver), std::move(onSample) });
    // A listener that goes away ends its reads at once: with the pointer resting, no read would notice.
    connect(receiver, &QObject::destroyed, this, [this, id] { unsubscribe(id); });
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
        endHandOver();
        m_timer.reset();
        stopAnnouncements();
    } else if (!isSampling()) {
        if (m_pointer.startMotionReports()) {
            m_followsAnnouncements = true;
            m_lastPosition = m_pointer.position();
            m_pollingFrames = 0;
        } else {
            m_stillTicks = 0;
            startTimer(interval);
        }
    }
}

void PointerSampler::startTimer(Scheduler::Duration every)
{
    m_resting = every != interval;
    // A moving pointer is polled on the frames every animation of the process draws on, so its reads and the
    // drawing they cause share one wake-up.
    if (m_resting) {
        m_frames.stop();
        m_timer = ScheduledTimer(m_scheduler, m_scheduler.scheduleRepeating(every, this, [this] { tick(); }));
    } else {
        m_timer.reset();
        m_frames.start([this] { tick(); });
    }
}

void PointerSampler::stopAnnouncements()
{
    m_frames.stop();
    if (m_followsAnnouncements) {
        m_followsAnnouncements = false;
        m_pointer.stopMotionReports();
    }
}

void PointerSampler::onMoved()
{
    if (!m_followsAnnouncements || m_frames.isRunning() || m_handOver) {
        return;
    }
    beginFrames(stillFramesAfterAnnouncedMovement);
    sample(Read::frame);
    updateTimer();
}

void PointerSampler::onMotionReportsLost()
{
    if (!m_followsAnnouncements) {
        return;
    }
    endHandOver();
    m_frames.stop();
    m_followsAnnouncements = false;
    updateTimer(); // asks for reports again, or polls
}

void PointerSampler::beginFrames(int stillFrames)
{
    m_stillFrames = stillFrames;
    m_pollingFrames = stillFrames;
    m_pointer.pauseMotionReports(true);
    m_frames.start([this] { frame(); });
}

void PointerSampler::endFrames()
{
    m_frames.stop();
    if (m_followsAnnouncements) {
        m_pointer.pauseMotionReports(false);
    }
}

void PointerSampler::frame()
{
    const bool moved = sample(Read::frame);
    if (m_handOver) {
        return; // handed over while the listeners were told
    }
    m_pollingFrames = moved ? m_stillFrames : m_pollingFrames - 1;
    if (m_pollingFrames <= 0) {
        endFrames();
    }
    updateTimer();
}

bool PointerSampler::handOver(std::function<void()> end)
{
    // Not while taking back: whatever it is taken back for comes first.
    if (!readsFrames() || m_handOver || m_takingBack || !end) {
        return false;
    }
    m_handOver = std::move(end);
    // Announcements stay paused: the other reader follows the movement.
    m_frames.stop();
    return true;
}

void PointerSampler::takeBack()
{
    // While the listeners are told where the pointer is, none works from an older place.
    if (!m_handOver || m_delivering > 0) {
        return;
    }
    endHandOver();
    m_takingBack = true;
    beginFrames(stillFramesAfterAnnouncedMovement);
    sample();
    m_takingBack = false;
    updateTimer();
}

void PointerSampler::endHandOver()
{
    if (const auto end = std::exchange(m_handOver, nullptr)) {
        end();
    }
}

void PointerSampler::dropHandOver()
{
    if (!m_handOver) {
        return;
    }
    m_handOver = nullptr;
    beginFrames(stillFramesAfterAnnouncedMovement);
    updateTimer();
}

void PointerSampler::catchUp()
{
    if (m_handOver) {
        takeBack();
        return;
    }
    if (!m_followsAnnouncements || m_frames.isRunning()) {
        return; // polled, or the frames read already
    }
    if (sample() && !m_handOver) {
        // Movement nobody announced: follow it frame by frame until it rests.
        beginFrames(stillTicksBeforeResting);
    }
    updateTimer();
}

void PointerSampler::tick()
{
    const bool moved = sample();
    m_stillTicks = moved ? 0 : m_stillTicks + 1;
    if (m_resting && m_stillTicks == 0) {
        startTimer(interval);
    } else if (!m_resting && m_stillTicks >= stillTicksBeforeResting) {
        startTimer(restingInterval);
    }
    updateTimer();
}

bool PointerSampler::sample(Read read)
{
    const QPointF position = read == Read::frame ? m_pointer.framePosition() : m_pointer.position();
    const bool moved = position != m_lastPosition;
    m_lastPosition = position;
    ++m_delivering;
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
    --m_delivering;
    return moved;
}
