#pragma once

#include "platform/CompositingDetector.h"

#include <QList>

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
    void leaveUnshadowed(quintptr window) override { unshadowed.append(window); }
    void keepShownInPlace(quintptr window, QPoint moved, const QRegion &shown) override
    {
        keptInPlace.append({ window, moved, shown, showingAtOnce > 0 });
    }
    void showAtOnce(const std::function<void()> &change) override
    {
        ++showingAtOnce;
        change();
        --showingAtOnce;
    }
    void setCompositingActive(bool active)
    {
        if (m_active != active) {
            m_active = active;
            Q_EMIT compositingActiveChanged();
        }
    }

    // The windows it was asked to leave without a shadow.
    QList<quintptr> unshadowed;
    // The shaped windows moved with what they showed kept in place.
    struct KeptInPlace {
        quintptr window;
        QPoint moved;
        QRegion shown;
        bool atOnce; // as part of a change shown at once
    };
    QList<KeptInPlace> keptInPlace;
    // How many changes shown at once are under way right now.
    int showingAtOnce = 0;

private:
    bool m_active;
};
