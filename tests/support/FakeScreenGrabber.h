#pragma once

#include "platform/ScreenGrabber.h"

#include <QImage>
#include <QList>
#include <QRect>

#include <mutex>

// Reads from a desktop image instead of a screen, and records what a capture asked of it. Safe to inspect from
// the test thread while a worker uses it.
class FakeScreenGrabber : public ScreenGrabber
{
public:
    // `desktop` covers the root window from (0, 0); rectangles beyond it read as black.
    explicit FakeScreenGrabber(QImage desktop);
    // What the screen shows from now on.
    void setDesktop(QImage desktop);

    std::unique_ptr<ScreenGrabSession> openSession() override;
    quint64 sessionCount() const override;
    void warmUp(const QList<GrabArea> &areas) override;
    void releaseWarmBuffers() override;
    // Warm-ups asked for displays' pictures (not the start's, which names none).
    int displayWarmUps() const;
    int releases() const;

    // Grabs of this rectangle give a null image (which cannot be encoded).
    void failEncodingOf(const QRect &pixelRect);
    // The grab of this rectangle throws ScreenGrabError.
    void throwOnGrabOf(const QRect &pixelRect);
    void throwOnOpen() { m_throwOnOpen = true; }
    // Whether waitForRepaint() can see the repaint; without, the capture waits the whole limit.
    bool observesRepaint = true;
    // Whether the grabber makes up what lies beneath our windows without concealing them (as with a compositor).
    bool rebuildsBeneath = false;

    QList<QRect> grabbedRects() const;
    // The pictures the last session that left our windows out said it would take.
    QList<GrabArea> plannedAreas() const;
    QList<quintptr> concealedWindows() const;
    // The same, with the painted part each window named.
    QList<ConcealedWindow> concealedWindowParts() const;
    // Windows concealed and not yet restored.
    bool hasConcealedWindows() const;
    // The most sessions that had windows concealed at the same time.
    int mostConcurrentConcealments() const;
    // Calls of waitForRepaint(), and whether windows were concealed and nothing grabbed yet at each.
    int repaintWaits() const;
    bool waitedBeforeGrabbing() const;
    // Whether any grab came while windows were concealed.
    bool grabbedWhileConcealed() const;
    int openSessions() const;

private:
    friend class FakeScreenGrabSession;

    QImage m_desktop;
    QList<QRect> m_nullRects;
    QList<QRect> m_throwRects;
    bool m_throwOnOpen = false;

    mutable std::mutex m_mutex;
    QList<QRect> m_grabbed;
    QList<ConcealedWindow> m_concealed;
    QList<GrabArea> m_planned;
    int m_concealments = 0;
    int m_mostConcealments = 0;
    int m_repaintWaits = 0;
    bool m_waitedBeforeGrabbing = true;
    bool m_grabbedWhileConcealed = false;
    int m_openSessions = 0;
    quint64 m_sessionCount = 0;
    int m_releases = 0;
    int m_displayWarmUps = 0;
};
