#include "support/FakeScreenGrabber.h"

#include <QPainter>

class FakeScreenGrabSession : public ScreenGrabSession
{
public:
    explicit FakeScreenGrabSession(FakeScreenGrabber &grabber)
        : m_grabber(grabber)
    {
        const std::lock_guard lock(m_grabber.m_mutex);
        ++m_grabber.m_openSessions;
        ++m_grabber.m_sessionCount;
    }

    ~FakeScreenGrabSession() override
    {
        const std::lock_guard lock(m_grabber.m_mutex);
        m_grabber.m_concealedNow = false;
        --m_grabber.m_openSessions;
    }

    bool concealWindows(const QList<quintptr> &windowIds) override
    {
        const std::lock_guard lock(m_grabber.m_mutex);
        m_grabber.m_concealed = windowIds;
        m_grabber.m_concealedNow = !windowIds.isEmpty();
        return m_grabber.m_concealedNow;
    }

    void restoreWindows() override
    {
        const std::lock_guard lock(m_grabber.m_mutex);
        m_grabber.m_concealedNow = false;
    }

    QImage grab(const QRect &pixelRect) override
    {
        {
            const std::lock_guard lock(m_grabber.m_mutex);
            m_grabber.m_grabbed.append(pixelRect);
        }
        if (m_grabber.m_throwRects.contains(pixelRect)) {
            throw ScreenGrabError("grab refused");
        }
        if (m_grabber.m_nullRects.contains(pixelRect)) {
            return {};
        }
        QImage image(pixelRect.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.drawImage(QPoint(0, 0), m_grabber.m_desktop, pixelRect);
        return image;
    }

private:
    FakeScreenGrabber &m_grabber;
};

FakeScreenGrabber::FakeScreenGrabber(QImage desktop)
    : m_desktop(std::move(desktop))
{
}

std::unique_ptr<ScreenGrabSession> FakeScreenGrabber::openSession()
{
    if (m_throwOnOpen) {
        throw ScreenGrabError("no screen");
    }
    return std::make_unique<FakeScreenGrabSession>(*this);
}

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

QList<quintptr> FakeScreenGrabber::concealedWindows() const
{
    const std::lock_guard lock(m_mutex);
    return m_concealed;
}

bool FakeScreenGrabber::hasConcealedWindows() const
{
    const std::lock_guard lock(m_mutex);
    return m_concealedNow;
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
