#pragma once

#include "platform/PointerLocation.h"

// A pointer the test moves by hand; counts reads so tests can see how often the display server would be asked.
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
    void moveTo(QPointF position) { m_position = position; }
    int reads() const { return m_reads; }

private:
    QPointF m_position;
    mutable int m_reads = 0;
};
