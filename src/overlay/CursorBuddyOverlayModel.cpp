/*
 * Builds one BlueCursorViewModel per screen frame, each parented to this model, and forwards
 * appear and disappear to all of them. A change of the companion's pointing target schedules a
 * single zero-delay check. That check gives the new location to every appeared buddy that accepts
 * the target's display frame. When no buddy starts a navigation, it clears the target on the
 * companion.
 */
#include "overlay/CursorBuddyOverlayModel.h"

#include "core/Log.h"
#include "overlay/BlueCursorViewModel.h"
#include "overlay/CursorBuddyCompanion.h"

using namespace std::chrono_literals;

CursorBuddyOverlayModel::CursorBuddyOverlayModel(const QList<QRectF> &screenFrames, bool isFirstAppearance,
    bool playLaunchHandWave, CursorBuddyCompanion &companion, PointerSampler &pointer, Scheduler &scheduler,
    RandomSource &random, QObject *parent)
    : QObject(parent)
    , m_companion(companion)
    , m_scheduler(scheduler)
    , m_handledLocation(companion.pointingTarget().screenLocation)
{
    for (const QRectF &frame : screenFrames) {
        m_buddies.push_back(new BlueCursorViewModel(
            frame, isFirstAppearance, playLaunchHandWave, companion, pointer, scheduler, random, this));
    }
    connect(&m_companion, &CursorBuddyCompanion::pointingTargetChanged, this,
        &CursorBuddyOverlayModel::scheduleTargetCheck);
}

CursorBuddyOverlayModel::~CursorBuddyOverlayModel() = default;

void CursorBuddyOverlayModel::appear()
{
    for (BlueCursorViewModel *buddy : m_buddies) {
        buddy->handleAppear();
    }
}

void CursorBuddyOverlayModel::disappear()
{
    // A check still pending is cancelled, so no target is acted on after the buddies have been
    // told to disappear.
    m_targetCheck.reset();
    for (BlueCursorViewModel *buddy : m_buddies) {
        buddy->handleDisappear();
    }
}

void CursorBuddyOverlayModel::scheduleTargetCheck()
{
    // Several pointingTargetChanged signals in one main-thread stretch lead to one check, because
    // a new timer is scheduled only when none is active.
    if (!m_targetCheck.isActive()) {
        m_targetCheck = ScheduledTimer(m_scheduler, m_scheduler.schedule(0ms, this, [this] { checkTarget(); }));
    }
}

void CursorBuddyOverlayModel::checkTarget()
{
    const PointingTarget target = m_companion.pointingTarget();
    // A signal that leaves the location unchanged does nothing, for example a change to another
    // part of the target that keeps the same point.
    if (target.screenLocation == m_handledLocation) {
        return;
    }
    m_handledLocation = target.screenLocation;
    // A cleared target is only recorded, and no buddy is told anything.
    if (!target.screenLocation) {
        return;
    }
    bool started = false;
    if (target.displayFrame) {
        for (BlueCursorViewModel *buddy : m_buddies) {
            if (buddy->isAppeared() && buddy->acceptsDisplayFrame(*target.displayFrame)) {
                // Every matching buddy is asked, not just the first. Because startNavigation comes
                // before the ||, it still runs after started is already true.
                started = buddy->startNavigation(*target.screenLocation) || started;
            }
        }
    }
    // Left published, a target nobody flies to would hide the buddy everywhere and keep the companion busy.
    if (!started) {
        Log::info(QStringLiteral("🎯 Pemo: no display serves the pointing target; clearing it"));
        // Resetting first means the empty target produced by the clear matches m_handledLocation,
        // so the check it triggers returns early. A later republish of the same point is then
        // acted on again.
        m_handledLocation.reset();
        m_companion.clearDetectedElementLocation();
    }
}
