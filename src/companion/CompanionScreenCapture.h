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
    // side is 1280 pixels (by the grabber where it can) and encoded as JPEG at jpegQuality. Runs on the main
    // thread; the grab, scaling and encoding run on a worker. `displays` is read before the first suspension;
    // should `scheduler` go before the capture ends, the buffers are given back at once. Throws
    // CompanionScreenCaptureError (no display, nothing captured) and passes ScreenGrabError through unchanged.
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
    // Pays what the first capture would otherwise pay (the JPEG encoder's plugin, the worker threads, the
    // grabber's connection) on worker threads, so the first turn runs as fast as the next ones.
    static void warmUp(std::shared_ptr<ScreenGrabber> grabber);
    // A turn is coming (the shortcut went down): the grabber sets up its buffers for the displays' pictures on a
    // worker while the user speaks, and gives them back after warmBufferLifetime if no capture follows.
    static void prepareForCapture(
        DisplayProvider &displays, std::shared_ptr<ScreenGrabber> grabber, Scheduler &scheduler = Scheduler::system());

    // The longest wait for the screen beneath our windows to be repainted where they have to be concealed to be
    // left out of the pictures (no compositor keeps what lies beneath them); a grabber that cannot see the repaint
    // waits this long. Our windows are back within about a frame.
    static constexpr std::chrono::milliseconds repaintWaitLimit { 12 };
    // The longest wait for the programs beneath our windows to repaint what they cover where that happens off the
    // screen and ours stay on it: a program busy for a few frames still paints into the pictures, and only a program
    // that never answers delays the question, by this much.
    static constexpr std::chrono::milliseconds unseenRepaintWaitLimit { 100 };
    // How long the grabber keeps the connection and buffers of a press's warm-up for its capture (a question may
    // take long to ask); after a capture they are given back at once.
    static constexpr std::chrono::seconds warmBufferLifetime { 60 };
};
