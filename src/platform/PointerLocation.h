#pragma once

#include <QObject>
#include <QPointF>

// Where the mouse pointer is, in global logical coordinates (origin top-left of the virtual desktop, y down).
// Reading it is one round trip to the display server, so callers share one reader through the overlay's
// PointerSampler. A pointer that can announce its movement lets that reader sleep while the pointer rests.
class PointerLocation : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QPointF position() const = 0;

    // Begins announcing movement through moved(); false when this pointer can only be polled. Harmless while
    // announcing.
    virtual bool startMotionReports() { return false; }
    // Stops announcing; safe when not announcing.
    virtual void stopMotionReports() { }
    // A reader that polls every frame while the pointer moves needs no announcements meanwhile: paused, movement
    // wakes nobody, and resuming announces again. Harmless when not announcing.
    virtual void pauseMotionReports(bool paused) { (void)paused; }
    // A read for that reader: where the pointer was at the previous such read, the next answer being asked for
    // now, so that no read waits for the display server. The first one after any other read answers at once.
    virtual QPointF framePosition() { return position(); }

Q_SIGNALS:
    // The pointer moved since the last announcement; the position itself is read with position().
    void moved();
    // Announcements ended without stopMotionReports() (the desktop connection went away): poll from now on.
    void motionReportsLost();
};
