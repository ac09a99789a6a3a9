#include "platform/linux/X11ScreenGrabber.h"

#include "platform/linux/X11GrabConnectionKeeper.h"
#include "platform/linux/X11ScreenGrabSession.h"

X11ScreenGrabber::X11ScreenGrabber(QByteArray displayName)
    : m_keeper(std::make_shared<X11GrabConnectionKeeper>(std::move(displayName)))
{
}

X11ScreenGrabber::~X11ScreenGrabber() = default;

void X11ScreenGrabber::releaseWarmBuffers()
{
    m_keeper->release();
}

void X11ScreenGrabber::warmUp(const QList<GrabArea> &areas)
{
    ++m_sessionCount;
    try {
        // A session reads each area once: its segment is then attached, and the server has faulted in its pages
        // and made the scaled picture; the connection has asked what the server offers.
        X11ScreenGrabSession session(m_keeper, true);
        session.warmUp(areas);
    } catch (const ScreenGrabError &) {
        // The capture will report it.
    }
}

std::unique_ptr<ScreenGrabSession> X11ScreenGrabber::openSession()
{
    ++m_sessionCount;
    return std::make_unique<X11ScreenGrabSession>(m_keeper);
}
