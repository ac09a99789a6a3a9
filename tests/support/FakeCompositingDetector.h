#pragma once

#include "platform/CompositingDetector.h"

// Test double: a compositor that is present or absent as the test says.
class FakeCompositingDetector final : public CompositingDetector
{
public:
    explicit FakeCompositingDetector(bool active = true)
        : m_active(active)
    {
    }

    bool isCompositingActive() const override { return m_active; }
    void setCompositingActive(bool active) { m_active = active; }

private:
    bool m_active;
};
