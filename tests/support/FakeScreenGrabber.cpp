/*
 * Stands in for the screen: grabs are cut from a stored desktop image, and the calls a capture
 * makes are recorded for the test to read. Every FakeScreenGrabSession that openSession() hands
 * out writes into its grabber's counters and lists under the grabber's mutex, so a test thread can
 * read them while a worker grabs. A session counts once towards the concealment tally while it has
 * windows left out, and restore() takes that count back, whether it runs from restoreWindows() or
 * from the destructor.
 */
#include "support/FakeScreenGrabber.h"

#include <QPainter>

#include <algorithm>
#include <utility>

class FakeScreenGrabSession : public ScreenGrabSession
{
public:
    // The open count drops again in the destructor, but m_sessionCount never does, so a test can
    // tell a fresh session from one kept open.
    explicit FakeScreenGrabSession(FakeScreenGrabber &grabber)
        : m_grabber(grabber)
    {
        const std::lock_guard lock(m_grabber.m_mutex);
        ++m_grabber.m_openSessions;
        ++m_grabber.m_sessionCount;
    }

    // Restoring here means a session destroyed without restoreWindows() still clears its
    // concealment, so hasConcealedWindows() falls back to false.
    ~FakeScreenGrabSession() override
    {
        const std::lock_guard lock(m_grabber.m_mutex);
        restore();
        --m_grabber.m_openSessions;
    }

    // The windows and areas are recorded on every call, even when rebuildsBeneath returns false
    // without concealing. A session joins m_concealments at most once, so repeated calls while
    // concealing change no counts. For example, two sessions conceal and then one restores:
    // m_concealments goes 1, 2, 1, and m_mostConcealments stays 2.
    bool leaveOutWindows(const QList<ConcealedWindow> &windows, const QList<GrabArea> &areas) override
    {
        const std::lock_guard lock(m_grabber.m_mutex);
        m_grabber.m_concealed = windows;
        m_grabber.m_planned = areas;
        if (m_grabber.rebuildsBeneath) {
            return false;
        }
        if (!windows.isEmpty() && !m_concealing) {
            m_concealing = true;
            m_grabber.m_mostConcealments = std::max(m_grabber.m_mostConcealments, ++m_grabber.m_concealments);
        }
        return m_concealing;
    }

    // The durations are ignored. m_waitedBeforeGrabbing starts true and can only fall: a single
    // wait made without concealment, or after any grab, makes it false for good.
    bool waitForRepaint(std::chrono::milliseconds, std::chrono::milliseconds) override
    {
        const std::lock_guard lock(m_grabber.m_mutex);
        ++m_grabber.m_repaintWaits;
        m_grabber.m_waitedBeforeGrabbing
            = m_grabber.m_waitedBeforeGrabbing && m_concealing && m_grabber.m_grabbed.isEmpty();
        return m_grabber.observesRepaint;
    }

    void restoreWindows() override
    {
        const std::lock_guard lock(m_grabber.m_mutex);
        restore();
    }

    // The desktop is copied under the lock and painted outside it. The rectangle is recorded
    // before the throw and null checks, so refused grabs still show in grabbedRects().
    QImage grab(const QRect &pixelRect) override
    {
        QImage desktop;
        {
            const std::lock_guard lock(m_grabber.m_mutex);
            desktop = m_grabber.m_desktop;
            m_grabber.m_grabbed.append(pixelRect);
            m_grabber.m_grabbedWhileConcealed = m_grabber.m_grabbedWhileConcealed || m_concealing;
        }
        if (m_grabber.m_throwRects.contains(pixelRect)) {
            throw ScreenGrabError("grab refused");
        }
        if (m_grabber.m_nullRects.contains(pixelRect)) {
            return {};
        }
        // Filling with black first leaves any part of pixelRect beyond the desktop black. For
        // example, with a 100x100 desktop and a rect of (50,50,100,100), the top-left 50x50 comes
        // from the desktop and the rest stays black.
        QImage image(pixelRect.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.drawImage(QPoint(0, 0), desktop, pixelRect);
        return image;
    }

private:
    // Under the grabber's mutex.
    void restore()
    {
        // std::exchange makes restore idempotent, so restoreWindows() followed by the destructor
        // decrements the tally once.
        if (std::exchange(m_concealing, false)) {
            --m_grabber.m_concealments;
        }
    }

    FakeScreenGrabber &m_grabber;
    bool m_concealing = false;
};

FakeScreenGrabber::FakeScreenGrabber(QImage desktop)
    : m_desktop(std::move(desktop))
{
}

void FakeScreenGrabber::setDesktop(QImage desktop)
{
    const std::lock_guard lock(m_mutex);
    m_desktop = std::move(desktop);
}

std::unique_ptr<ScreenGrabSession> FakeScreenGrabber::openSession()
{
    // The throw comes before any session is constructed, so the open and total session counts stay
    // unchanged.
    if (m_throwOnOpen) {
        throw ScreenGrabError("no screen");
    }
    return std::make_unique<FakeScreenGrabSession>(*this);
}

// grab() matches these rectangles with QList::contains, so only an exactly equal rect yields a
// null image.
void FakeScreenGrabber::failEncodingOf(const QRect &pixelRect)
{
    m_nullRects.append(pixelRect);
}

void FakeScreenGrabber::throwOnGrabOf(const QRect &pixelRect)
{
    m_throwRects.append(pixelRect);
}

QList<QRect> FakeScreenGrabber::grabbedRects() const
{
    const std::lock_guard lock(m_mutex);
    return m_grabbed;
}

QList<GrabArea> FakeScreenGrabber::plannedAreas() const
{
    const std::lock_guard lock(m_mutex);
    return m_planned;
}

// Only the windows from the most recent leaveOutWindows() call of any session are listed.
QList<quintptr> FakeScreenGrabber::concealedWindows() const
{
    const std::lock_guard lock(m_mutex);
    QList<quintptr> ids;
    for (const ConcealedWindow &window : m_concealed) {
        ids.append(window.id);
    }
    return ids;
}

QList<ConcealedWindow> FakeScreenGrabber::concealedWindowParts() const
{
    const std::lock_guard lock(m_mutex);
    return m_concealed;
}

// This is true while any session still holds a concealment that has not been restored.
bool FakeScreenGrabber::hasConcealedWindows() const
{
    const std::lock_guard lock(m_mutex);
    return m_concealments > 0;
}

int FakeScreenGrabber::mostConcurrentConcealments() const
{
    const std::lock_guard lock(m_mutex);
    return m_mostConcealments;
}

int FakeScreenGrabber::repaintWaits() const
{
    const std::lock_guard lock(m_mutex);
    return m_repaintWaits;
}

bool FakeScreenGrabber::grabbedWhileConcealed() const
{
    const std::lock_guard lock(m_mutex);
    return m_grabbedWhileConcealed;
}

bool FakeScreenGrabber::waitedBeforeGrabbing() const
{
    const std::lock_guard lock(m_mutex);
    return m_waitedBeforeGrabbing;
}

int FakeScreenGrabber::openSessions() const
{
    const std::lock_guard lock(m_mutex);
    return m_openSessions;
}

quint64 FakeScreenGrabber::sessionCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_sessionCount;
}

void FakeScreenGrabber::warmUp(const QList<GrabArea> &areas)
{
    const std::lock_guard lock(m_mutex);
    // A warm-up with no areas is not counted, so displayWarmUps() leaves out the one made at the
    // start.
    if (!areas.isEmpty()) {
        ++m_displayWarmUps;
    }
}

int FakeScreenGrabber::displayWarmUps() const
{
    const std::lock_guard lock(m_mutex);
    return m_displayWarmUps;
}

void FakeScreenGrabber::releaseWarmBuffers()
{
    const std::lock_guard lock(m_mutex);
    ++m_releases;
}

int FakeScreenGrabber::releases() const
{
    const std::lock_guard lock(m_mutex);
    return m_releases;
}
