#pragma once

#include "overlay/BlueCursorViewModel.h"
#include "overlay/CursorBuddyOverlayModel.h"
#include "overlay/PointerSampler.h"
#include "support/FakeCursorBuddyCompanion.h"
#include "support/FakePointerLocation.h"
#include "support/FakeRandomSource.h"
#include "support/VirtualScheduler.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

// Two displays side by side, the second one smaller, on a virtual clock; the mouse starts on the first.
class BuddyFixture : public ::testing::Test
{
protected:
    static inline const QRectF displayA { 0, 0, 1920, 1080 };
    static inline const QRectF displayB { 1920, 0, 1280, 1024 };

    VirtualScheduler scheduler;
    FakePointerLocation pointer { QPointF(100, 500) };
    FakeRandomSource random;
    FakeCursorBuddyCompanion companion;
    PointerSampler sampler { pointer, scheduler };
    std::unique_ptr<CursorBuddyOverlayModel> overlay;

    void show(bool isFirstAppearance = false, bool playLaunchHandWave = false)
    {
        overlay = std::make_unique<CursorBuddyOverlayModel>(QList<QRectF> { displayA, displayB }, isFirstAppearance,
            playLaunchHandWave, companion, sampler, scheduler, random);
        overlay->appear();
        scheduler.runPending();
    }

    BlueCursorViewModel &a() { return *overlay->buddies().at(0); }
    BlueCursorViewModel &b() { return *overlay->buddies().at(1); }

    // Time of frame `k` of a flight that started at `start`: the first at once, the others on whole sixtieths of a
    // second after it.
    static Scheduler::Duration frameTime(Scheduler::Duration start, int k)
    {
        return start + Scheduler::Duration(std::llround((k - 1) * 1000.0 / 60.0));
    }
    void advanceTo(Scheduler::Duration time) { scheduler.advance(time - scheduler.monotonicNow()); }
};

// The same, once with a pointer that can only be polled and once with one that announces its movement (the path
// the application takes on X11): what the buddy does must not depend on how the pointer is read.
class BuddyPointerPathFixture
    : public BuddyFixture
    , public ::testing::WithParamInterface<bool>
{
protected:
    BuddyPointerPathFixture() { pointer.setAnnouncesMotion(announcesMotion()); }

    bool announcesMotion() const { return GetParam(); }
    // The longest a movement goes unread: polled ten times a second once resting, or, when announced, read at once
    // from rest and then by frame reads that answer a frame late.
    Scheduler::Duration restingRead() const
    {
        return announcesMotion() ? 2 * PointerSampler::interval : PointerSampler::restingInterval;
    }

public:
    static std::string pathName(const ::testing::TestParamInfo<bool> &info)
    {
        return info.param ? "announced" : "polled";
    }
};
