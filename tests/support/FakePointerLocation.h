#pragma once

#include "platform/PointerLocation.h"

// A pointer the test moves by hand; counts reads so tests can see how often the display server would be asked.
// By default it can only be polled; setAnnouncesMotion(true) makes it announce moves while motion reports run.
class FakePointerLocation final : public PointerLocation
{
public:
    explicit FakePointerLocation(QPointF position = {})
        : m_position(position)
    {
    }

    QPointF position() const override
    {
        ++m_reads;
        return m_position;
    }
    bool startMotionReports() override
    {
        m_reporting = m_announcesMotion;
        return m_reporting;
    }
    void stopMotionReports() override { m_reporting = false; }

    void setAnnouncesMotion(bool announces) { m_announcesMotion = announces; }
    bool isReportingMotion() const { return m_reporting; }
    // Moves as a mouse does: announced while reports run.
    void moveTo(QPointF position)
    {
        m_position = position;
        if (m_reporting) {
            Q_EMIT moved();
        }
    }
    // Moves without an announcement, as a program warping the pointer does.
    void warpTo(QPointF position) { m_position = position; }
    // The connection behind the reports went away; with `canRestart` false, reports cannot start again.
    void loseMotionReports(bool canRestart)
    {
        m_reporting = false;
        m_announcesMotion = canRestart;
        Q_EMIT motionReportsLost();
    }
    int reads() const { return m_reads; }

private:
    QPointF m_position;
    mutable int m_reads = 0;
    bool m_announcesMotion = false;
    bool m_reporting = false;
};
