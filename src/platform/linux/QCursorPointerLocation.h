#pragma once

#include "platform/PointerLocation.h"
#include "platform/linux/XcbFrameConnection.h"

#include <memory>

class XInput2PointerMotionSource;

// The pointer as Qt sees it (XQueryPointer underneath on X11). Movement is announced from XInput2 raw motion
// events on a private connection to the same X server, opened only while motion reports are asked for; meanwhile
// the pointer is read on the main thread's frame connection, whose reads ahead go out with the frame's draws.
class QCursorPointerLocation final : public PointerLocation
{
    Q_OBJECT

public:
    explicit QCursorPointerLocation(
        std::shared_ptr<XcbFrameConnection> frames = std::make_shared<XcbFrameConnection>(), QObject *parent = nullptr);
    ~QCursorPointerLocation() override;

    QPointF position() const override;
    bool startMotionReports() override;
    void stopMotionReports() override;
    void pauseMotionReports(bool paused) override;
    QPointF framePosition() override;

private:
    // The frame connection answers for the pointer: motion is reported, and the server's pixels are Qt's points.
    bool privateConnectionAnswers() const;

    std::shared_ptr<XcbFrameConnection> m_frames;
    std::unique_ptr<XInput2PointerMotionSource> m_motion;
};
