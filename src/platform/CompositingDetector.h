#pragma once

#include <QObject>
#include <QPoint>
#include <QRegion>

#include <functional>

// Platform: whether a compositing manager blends translucent windows over the desktop. Without one, the
// transparent parts of an ARGB window show black, so overlays fall back to shaped windows. A compositing manager
// may start or stop at any time; the change is announced, once the answer has been asked for.
class CompositingDetector : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The first call starts the watching, on a real display.
    virtual bool isCompositingActive() = 0;

    // Has compositing managers draw `window` (a native id of one of our windows that float over everything by the
    // pointer) as it is, without a shadow of their own round it; before it is first shown.
    virtual void leaveUnshadowed(quintptr window) { Q_UNUSED(window); }

    // Runs `change`, in which one of our windows takes a new place or size and is painted there, so that no other
    // program on the display sees the window between the two: a compositing manager would compose a frame of it at
    // its new place holding its old pixels, moved along with it, or what the server puts in a window it has to
    // allocate again (the desktop as it was), rather than our picture; without one, the screen would show a shaped
    // window moved with its pixels before they are put back (keepShownInPlace()). `change` must not wait on another
    // connection to the display meanwhile.
    virtual void showAtOnce(const std::function<void()> &change) { change(); }

    // Without a compositing manager: `window`, a shaped one of ours, has just been moved by `moved` on the screen,
    // before its next paint, and its pixels went along. What it showed, `shown` (its shape, in its coordinates before
    // the move), goes back to where it was on the screen, the pixels and the shape in one change: until the paint, the
    // window shows what it showed rather than its shape holding pixels that are not there yet.
    virtual void keepShownInPlace(quintptr window, QPoint moved, const QRegion &shown)
    {
        Q_UNUSED(window);
        Q_UNUSED(moved);
        Q_UNUSED(shown);
    }

Q_SIGNALS:
    void compositingActiveChanged();
};
