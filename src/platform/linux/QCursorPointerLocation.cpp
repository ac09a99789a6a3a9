#include "platform/linux/QCursorPointerLocation.h"

#include "platform/linux/XInput2PointerMotionSource.h"
#include "platform/linux/XcbFrameConnection.h"

#include <QCursor>
#include <QGuiApplication>

#include <X11/Xlib.h>

QCursorPointerLocation::QCursorPointerLocation(std::shared_ptr<XcbFrameConnection> frames, QObject *parent)
    : PointerLocation(parent)
    , m_frames(std::move(frames))
{
}

QCursorPointerLocation::~QCursorPointerLocation() = default;

bool QCursorPointerLocation::privateConnectionAnswers() const
{
    // While motion is reported, the frame connection answers on this thread: the toolkit's own query wakes its
    // reader thread for every read, several times a frame while the pointer moves. Its pixels are Qt's points
    // only where no display is scaled.
    if (!m_motion || !m_motion->isRunning()) {
        return false;
    }
    return XcbFrameConnection::pixelsArePoints();
}

QPointF QCursorPointerLocation::position() const
{
    if (privateConnectionAnswers()) {
        if (const std::optional<QPoint> root = m_frames->queryPointer()) {
            return QPointF(*root);
        }
    }
    return QPointF(QCursor::pos());
}

QPointF QCursorPointerLocation::framePosition()
{
    if (privateConnectionAnswers()) {
        if (const std::optional<QPoint> root = m_frames->queryPointerAhead()) {
            return QPointF(*root);
        }
    }
    return position();
}

void QCursorPointerLocation::pauseMotionReports(bool paused)
{
    if (m_motion) {
        m_motion->setPaused(paused);
    }
}

bool QCursorPointerLocation::startMotionReports()
{
    if (m_motion && m_motion->isRunning()) {
        return true;
    }
    // Only the X server Qt reads the position from can say when it changes.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) {
        return false;
    }
    if (!m_motion) {
        m_motion = std::make_unique<XInput2PointerMotionSource>(QByteArray(DisplayString(x11->display())));
        connect(m_motion.get(), &XInput2PointerMotionSource::moved, this, &PointerLocation::moved);
        connect(m_motion.get(), &XInput2PointerMotionSource::connectionLost, this, &PointerLocation::motionReportsLost);
    }
    return m_motion->start();
}

void QCursorPointerLocation::stopMotionReports()
{
    if (m_motion) {
        m_motion->stop();
    }
}
