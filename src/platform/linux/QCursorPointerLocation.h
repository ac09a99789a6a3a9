#pragma once

#include "platform/PointerLocation.h"

#include <memory>

class XInput2PointerMotionSource;

// The pointer as Qt sees it (XQueryPointer underneath on X11). Movement is announced from XInput2 raw motion
// events on a private connection to the same X server, opened only while motion reports are asked for.
class QCursorPointerLocation final : public PointerLocation
{
    Q_OBJECT

public:
    explicit QCursorPointerLocation(QObject *parent = nullptr);
    ~QCursorPointerLocation() override;

    QPointF position() const override;
    bool startMotionReports() override;
    void stopMotionReports() override;
    void pauseMotionReports(bool paused) override;
    QPointF framePosition() override;

private:
    // The private connection answers for the pointer: it runs, and its pixels are Qt's points.
    bool privateConnectionAnswers() const;

    std::unique_ptr<XInput2PointerMotionSource> m_motion;
};
