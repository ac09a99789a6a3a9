#pragma once

#include "platform/linux/XInput2RawEventListener.h"

#include <QByteArray>
#include <QObject>

// Observes pointer movement through XInput2 raw motion events. Raw events come from the devices, so a pointer
// warped by a program is not seen. Each batch of events read becomes one moved(); a lost connection stops the
// source with connectionLost() without ending the process.
class XInput2PointerMotionSource final : public QObject
{
    Q_OBJECT

public:
    // `displayName` empty means $DISPLAY. Nothing is opened before start().
    explicit XInput2PointerMotionSource(QByteArray displayName = {}, QObject *parent = nullptr);

    bool start() { return m_listener.start(); }
    void stop() { m_listener.stop(); }
    bool isRunning() const { return m_listener.isRunning(); }
    // The socket of the private connection, -1 when stopped (diagnostics and tests).
    int connectionFileDescriptor() const { return m_listener.connectionFileDescriptor(); }
    // While paused, movement wakes nobody; the connection stays open.
    void setPaused(bool paused) { m_listener.setPaused(paused); }

Q_SIGNALS:
    void moved();
    void connectionLost();

private:
    XInput2RawEventListener m_listener;
    // A moving mouse sends a few hundred events a second; listeners only need to know that it moved, once per read.
    bool m_moved = false;
};
