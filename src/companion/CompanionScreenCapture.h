#pragma once

#include "core/Scheduler.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class DisplayProvider;
class ScreenGrabber;

// One photographed display with what it takes to place the model's answer back on the desktop: the JPEG, the
// label that names the screen for the model, the display's frame and its sizes in points and pixels.
struct CompanionScreenCapture {
    QString displayID;
    QByteArray imageData;
    QString label;
    // The mouse was inside displayFrame when the capture began.
    bool isCursorScreen = false;
    double displayScale = 1.0;
    int displayWidthInPoints = 0;
    int displayHeightInPoints = 0;
    // Qt global logical coordinates, y down.
    QRectF displayFrame;
    int screenshotWidthInPixels = 0;
    int screenshotHeightInPixels = 0;

    // Every display, the one under the mouse first, without our own windows, each scaled so that its longer
    // side is 1280 pixels. Runs on the main thread; the grab, scaling and encoding run on a worker. `displays`
    // is read before the first suspension; `scheduler` must outlive the call. Throws CompanionScreenCaptureError
    // (no display, nothing captured) and passes ScreenGrabError through unchanged.
    static QCoro::Task<QList<CompanionScreenCapture>> captureAllScreens(
        DisplayProvider &displays, std::shared_ptr<ScreenGrabber> grabber, Scheduler &scheduler = Scheduler::system());

    // A point in this capture's screenshot pixels (origin top-left) as a global desktop point. Pixels outside
    // the image land on its nearest edge; a coordinate that is not a number counts as 0.
    QPointF globalScreenPoint(double pixelX, double pixelY) const;

    // The image size for a display of `width` x `height` points: the longer side exactly 1280 pixels.
    static QSize screenshotSize(double width, double height);
    // The label of display `position` (1-based) of `count`.
    static QString makeLabel(qsizetype position, qsizetype count, bool isCursorScreen);

    static constexpr int longerSideInPixels = 1280;
    static constexpr int jpegQuality = 80;
    // Time left to the compositor and the windows beneath to repaint once our windows are concealed.
    static constexpr std::chrono::milliseconds concealSettleDelay { 50 };
    // How long the grabber may keep its full-size buffers after a capture, for the next turn.
    static constexpr std::chrono::seconds warmBufferLifetime { 60 };
};
