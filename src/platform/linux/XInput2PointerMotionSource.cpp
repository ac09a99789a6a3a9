/*
 * Turns raw XInput2 motion into at most one moved() per batch read. The rawEvent handler only sets
 * m_moved, and the batchRead handler emits moved() and clears it. On a lost connection, any
 * movement still pending is reported before connectionLost().
 */
#include "platform/linux/XInput2PointerMotionSource.h"

#include "core/Log.h"

#include <QPointer>

#include <X11/extensions/XInput2.h>

XInput2PointerMotionSource::XInput2PointerMotionSource(QByteArray displayName, QObject *parent)
    : QObject(parent)
    , m_listener(std::move(displayName), { XI_RawMotion })
{
    connect(&m_listener, &XInput2RawEventListener::rawEvent, this,
        [this](int type, int) { m_moved = m_moved || type == XI_RawMotion; });
    connect(&m_listener, &XInput2RawEventListener::batchRead, this, [this] {
        if (std::exchange(m_moved, false)) {
            Q_EMIT moved();
        }
    });
    connect(&m_listener, &XInput2RawEventListener::connectionLost, this, [this] {
        Log::warning(QStringLiteral("🖱️ Pointer motion: the X connection of the motion listener was lost"));
        // A moved() handler may destroy this object, so the guard keeps connectionLost() from
        // being emitted on a dead one.
        QPointer<XInput2PointerMotionSource> self(this);
        if (std::exchange(m_moved, false)) {
            Q_EMIT moved();
        }
        if (self) {
            Q_EMIT connectionLost();
        }
    });
}
