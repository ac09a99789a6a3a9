#pragma once

#include "core/Scheduler.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <optional>

class CompositingDetector;
class QScreen;

// Content that can tell what its next paint covers apart from what the screen shows of it now, in its window's
// pixels (as it names its part to captures). A window that has to move anyway is fitted around the coming part
// alone: the moved window is painted whole, and what the old place showed leaves with it. A picture that jumped
// far (a pointer that jumped, a warp caught up with) then gets a window at its new place rather than one over both.
class OverlayContent
{
public:
    virtual QRect comingPart() const = 0;

protected:
    ~OverlayContent() = default;
};

// One borderless, transparent, click-through window for a display, holding the buddy's content view. The content
// view always covers the whole display (its coordinates are the display's); the native window covers only the
// part the content says it paints (WindowConcealmentGate::setPaintedPart), with a margin so that small moves need
// no new geometry, and a display that shows nothing keeps a one-pixel window. Its drawing buffer is then the size
// of the buddy rather than of the display. Content that names nothing gets a window over the whole display.
// The window never takes the input focus and stays above other windows. Without a compositing manager the window
// is shaped (XShape bounding region) to the pixels its content actually paints, so the desktop around them
// stays visible instead of turning black; the mode follows the compositing manager as it starts and stops.
// A window left larger than what it shows (the flight's, once the buddy is back), or with the picture close to one
// of its edges, settles around the picture once it has rested for a moment, so that the next change there (the
// listening glyph at a key-down) finds room and does not need a new window at that moment.
class OverlayWindow final : public QWidget
{
    Q_OBJECT

public:
    // Room around the painted part, so that the buddy following the pointer moves the native window only now and
    // then (each move repaints and sends the whole window, so a few hundred pixels of room cost less than many
    // moves); sizes are rounded up to a step so that a move seldom needs a new buffer as well.
    static constexpr int frameMargin = 192;
    static constexpr int frameStep = 64;
    static constexpr Scheduler::Duration settleDelay { 1000 };

    // The window for a painted part `need`, both in display coordinates: the part with the margin round it, kept
    // inside the display. Any thread.
    static QRect frameAround(const QRect &need, const QRect &display);

    // `compositing` has a window given a new place show there only with its new pixels, composited or shaped (see
    // CompositingDetector::showAtOnce() and keepShownInPlace()); without it, each request reaches the display as it
    // is sent.
    OverlayWindow(QScreen *screen, bool shaped, Scheduler &scheduler, CompositingDetector *compositing = nullptr);
    ~OverlayWindow() override;

    // Takes ownership; a null view removes the current one (it is hidden, then deleted on the next turn).
    void setContentView(QWidget *view);
    QWidget *contentView() const { return m_contentView; }

    bool isShaped() const { return m_shaped; }
    // Switches between the shaped and the composited mode, content and all.
    void setShaped(bool shaped);
    // The painted area in shaped mode, in window coordinates.
    QRegion shapeRegion() const { return m_shapeRegion; }

    // Whether the content may show a change by drawing straight into the native window, beside the toolkit (see
    // WindowSprite): the window is composited (a shaped one's shape follows the toolkit's paints), no capture holds
    // it, and it already lies where the content's painted part wants it.
    bool canDrawBeside() const;
    // The content has drawn so: for the window, that is a paint like any other.
    void drewBeside();
    // The content's sprite moved the native window to `topLeft` (on the screen, in device pixels) along with what it
    // drew, beside the toolkit: the window takes that place (if it moved), and its content stays where it is on the
    // display.
    void movedBeside(QPoint topLeft);
    // The content goes on drawing so without saying each time (its sprite following the pointer on its own): the
    // window does not settle meanwhile. Once it stops, it says drewBeside().
    void setDrawingBesideMeanwhile(bool drawing) { m_drawingBesideMeanwhile = drawing; }

    // What `widget`'s own devicePixelRatioF() answers, asked of its window straight away: the widget's answer looks
    // the window up twice, and a buddy following the pointer asks several times a frame.
    static qreal pixelRatioOf(const QWidget &widget);

    // Maps and raises the window without activating anything.
    void orderFrontRegardless();
    void orderOut();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Moves and sizes the native window over what the content is about to paint; called before each paint.
    void fitToContent();
    // Moves and sizes the native window to `frame`, in the display's coordinates.
    void placeAt(const QRect &frame);
    bool canFit() const;
    // Where the native window should be, and where it is, in the display's coordinates.
    QRect wantedFrame() const;
    QRect frameOnDisplay() const;
    // What the content paints, in the display's coordinates: nothing (empty), or none named (the whole display).
    std::optional<QRect> neededPart() const;
    // What the content's next paint covers, in the display's coordinates, when the content tells it apart.
    std::optional<QRect> comingPart() const;
    // A part named in window pixels, in the display's coordinates (cut to the display).
    QRect onDisplay(const QRect &windowPixels) const;
    bool shouldSettle() const;
    // After a paint: a settle a moment later, when the window should settle and none is pending.
    void settleIfNeeded();
    void settleLater(Scheduler::Duration delay);
    void settle();
    void watch(QObject *object);
    QRegion uncoveredArea(QWidget *widget, QEvent *event) const;
    void noteDirty(const QRegion &region);
    void refreshShape();
    // The shape the next paint gives a window at `frame` (in the display's coordinates), in that window's
    // coordinates; none when the content does not name what it paints.
    std::optional<QRegion> shapeToCome(const QRect &frame);
    // The pixels the content paints opaquely within `part`, in window coordinates, with the content's top-left at
    // `contentOffset` in the window.
    QRegion opaquePart(const QRegion &part, QPoint contentOffset);
    void applyShape();

    CompositingDetector *m_compositing;
    Scheduler &m_scheduler;
    ScheduledTimer m_settleTimer;
    bool m_settling = false;
    bool m_drawingBesideMeanwhile = false;
    Scheduler::Duration m_lastPaint { 0 };
    QPointer<QWidget> m_contentView;
    QRect m_displayFrame;
    QRect m_askedFrame; // the geometry last set, in the display's coordinates
    bool m_shaped;
    QRegion m_shapeRegion;
    QRegion m_dirty;
    bool m_refreshQueued = false;
    bool m_renderingForShape = false;
    bool m_shapeDeferred = false;
    bool m_paintDeferred = false;
};
