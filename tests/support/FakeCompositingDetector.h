#pragma once

#include "platform/CompositingDetector.h"

// Test double: a compositor that is present or absent as the test says; a change is announced.
class FakeCompositingDetector final : public CompositingDetector
{
    Q_OBJECT

public:
    explicit FakeCompositingDetector(bool active = true)
        : m_active(active)
    {
    }

    bool isCompositingActive() override { return m_active; }
    void setCompositingActive(bool active)
    {
        if (m_active != active) {
            m_active = active;
            Q_EMIT compositingActiveChanged();
        }
    }

private:
    bool m_active;
};
