#pragma once

#include "platform/DisplayProvider.h"

// Displays and a mouse position set by the test.
class FakeDisplayProvider : public DisplayProvider
{
public:
    FakeDisplayProvider() = default;
    FakeDisplayProvider(QList<DisplayDescription> displays, QPointF cursor)
        : m_displays(std::move(displays))
        , m_cursor(cursor)
    {
    }

    QList<DisplayDescription> displays() override { return m_displays; }
    QPointF cursorPosition() override { return m_cursor; }

    void setDisplays(QList<DisplayDescription> displays) { m_displays = std::move(displays); }
    void setCursorPosition(QPointF cursor) { m_cursor = cursor; }

    // One screen shown as two side-by-side displays of half its width, at scale 1, as if two monitors were
    // attached: ids "101" (left) and "102" (right).
    static QList<DisplayDescription> splitIntoTwo(const QRect &screen);

private:
    QList<DisplayDescription> m_displays;
    QPointF m_cursor;
};
