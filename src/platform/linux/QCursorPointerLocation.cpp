#include "platform/linux/QCursorPointerLocation.h"

#include "platform/linux/XInput2PointerMotionSource.h"

#include <QCursor>
#include <QGuiApplication>

#include <X11/Xlib.h>

QCursorPointerLocation::QCursorPointerLocation(QObject *parent)
    : PointerLocation(parent)
{
}

QCursorPointerLocation::~QCursorPointerLocation() = default;

QPointF QCursorPointerLocation::position() const
{
    return QPointF(QCursor::pos());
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
        connect(m_motion.get(), &XInput2PointerMotionSource::connectionLost, this,
                &PointerLocation::motionReportsLost);
    }
    return m_motion->start();
}

void QCursorPointerLocation::stopMotionReports()
{
    if (m_motion) {
        m_motion->stop();
    }
}
