#pragma once

#include "platform/PointerButtonWatcher.h"
#include "platform/linux/XInput2RawEventListener.h"

#include <QByteArray>

// Observes mouse button presses through XInput2 raw button events (left and right only). A press made before
// start() never arrives. Nothing is grabbed. A lost connection stops the watcher without ending the process.
class XInput2PointerButtonWatcher final : public PointerButtonWatcher
{
    Q_OBJECT

public:
    // `displayName` empty means $DISPLAY. Nothing is opened before start().
    explicit XInput2PointerButtonWatcher(QByteArray displayName = {}, QObject *parent = nullptr);
    ~XInput2PointerButtonWatcher() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return m_listener.isRunning(); }

    // The socket of the private connection, -1 when stopped (diagnostics and tests).
    int connectionFileDescriptor() const { return m_listener.connectionFileDescriptor(); }

private:
    XInput2RawEventListener m_listener;
};
