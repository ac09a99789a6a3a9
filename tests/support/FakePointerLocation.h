#pragma once

#include "platform/PointerLocation.h"

#include <optional>

// A pointer the test moves by hand; counts reads so tests can see how often the display server would be asked.
// By default it can only be polled; setAnnouncesMotion(true) makes it announce moves while motion reports run and
// are not paused. Frame reads answer one frame read late, as the display server's answers to queries sent ahead do.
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
        m_queriedAhead.reset();
        return m_position;
    }
    QPointF framePosition() override
    {
        ++m_reads;
        const QPointF answer = m_queriedAhead.value_or(m_position);
        m_queriedAhead = m_position;
        return answer;
    }
    bool startMotionReports() override
    {
        m_reporting = m_announcesMotion;
        return m_reporting;
    }
    void stopMotionReports() override
    {
        m_reporting = false;
        m_paused = false;
    }
    void pauseMotionReports(bool paused) override
    {
        m_paused = paused;
        if (!paused) {
            m_queriedAhead.reset();
        }
    }

    void setAnnouncesMotion(bool announces) { m_announcesMotion = announces; }
    bool isReportingMotion() const { return m_reporting; }
    bool areMotionReportsPaused() const { return m_paused; }
    // Moves as a mouse does: announced while reports run.
    void moveTo(QPointF position)
    {
        m_position = position;
        if (m_reporting && !m_paused) {
            Q_EMIT moved();
        }
    }
    // Moves without an announcement, as a program warping the pointer does.
    void warpTo(QPointF position) { m_position = position; }
    // The connection behind the reports went away; with `canRestart` false, reports cannot start again.
    void loseMotionReports(bool canRestart)
    {
        m_reporting = false;
        m_paused = false;
        m_announcesMotion = canRestart;
        Q_EMIT motionReportsLost();
    }
    int reads() const { return m_reads; }

private:
    QPointF m_position;
    mutable int m_reads = 0;
    bool m_announcesMotion = false;
    bool m_reporting = false;
    bool m_paused = false;
    mutable std::optional<QPointF> m_queriedAhead;
};
