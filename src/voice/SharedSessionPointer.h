#pragma once

#include <QObject>
#include <QThread>

#include <memory>

// Sessions are shared with the capture thread, which may drop the last reference. A QObject (and the sockets and
// replies it owns) must die on its own thread, so the deleter hands that case to the object's event loop.
template<typename T> std::shared_ptr<T> makeSharedSessionPointer(T *session)
{
    return std::shared_ptr<T>(session, [](T *object) {
        if (QThread::currentThread() == object->thread()) {
            delete object;
        } else {
            object->deleteLater();
        }
    });
}
