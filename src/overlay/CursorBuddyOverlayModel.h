#pragma once

#include "core/Scheduler.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <optional>
#include <vector>

class BlueCursorViewModel;
class CursorBuddyCompanion;
class PointerSampler;
class RandomSource;

// The buddies of one shown overlay, one per display, sharing one pointer sampler. It also decides which
// display serves a new pointing target: the companion's target is looked at once its writer's main-thread
// stretch is over, so the frame and label written with the location are seen whichever was written first.
// The buddies call back into the companion from their timers; an owner reacting to those calls by dropping the
// overlay destroys it with deleteLater(), not inside the call.
class CursorBuddyOverlayModel : public QObject
{
    Q_OBJECT

public:
    CursorBuddyOverlayModel(const QList<QRectF> &screenFrames, bool isFirstAppearance, bool playLaunchHandWave,
        CursorBuddyCompanion &companion, PointerSampler &pointer, Scheduler &scheduler, RandomSource &random,
        QObject *parent = nullptr);
    ~CursorBuddyOverlayModel() override;

    // In the order of the screens given.
    const std::vector<BlueCursorViewModel *> &buddies() const { return m_buddies; }

    void appear();
    void disappear();

private:
    void scheduleTargetCheck();
    void checkTarget();

    CursorBuddyCompanion &m_companion;
    Scheduler &m_scheduler;
    std::vector<BlueCursorViewModel *> m_buddies;
    // The location last acted on; a target already published when the overlay is built starts nothing.
    std::optional<QPointF> m_handledLocation;
    ScheduledTimer m_targetCheck;
};
