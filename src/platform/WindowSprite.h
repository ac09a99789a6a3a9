#pragma once

#include <QImage>
#include <QRect>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Platform: draws a small picture straight into one of our translucent windows on the display server, beside the
// toolkit's own painting of it. A picture that only changes place then costs the server a few copies of pixels it
// already holds per frame, instead of a repaint, and a transfer of the repainted pixels. The toolkit's copy of the
// window knows nothing of these draws: whoever uses this repaints the places it drew at before the toolkit shows
// them again. A window drawn into keeps its pixels where they are on the screen when it is moved and resized at once.
// One per window at a time; main thread.
class WindowSprite
{
public:
    virtual ~WindowSprite() = default;

    // Makes `clear` fully transparent and puts `picture` (premultiplied ARGB, in device pixels) with its top-left at
    // `at`, both in the window's device pixels, in one change of the window's pixels; the rest of the window is left
    // as it is. The picture is sent to the server only when `pictureKey` differs from the last draw's. False when
    // this window cannot be drawn into so (no display server that can, a picture too large): nothing was drawn, and
    // the caller paints instead.
    virtual bool draw(quintptr window, const QImage &picture, qint64 pictureKey, QPoint at, const QRect &clear) = 0;

    // Where a following picture is: its top-left in the window's device pixels, and the window's top-left on the
    // screen, in device pixels.
    struct Place {
        QPoint at;
        QPoint window;
    };
    // Where a picture that follows the pointer goes; asked on the follower's thread, once a frame, and by nothing
    // else while it follows.
    class Follow
    {
    public:
        virtual ~Follow() = default;
        // For the pointer at `pointer` (the toolkit's global coordinates) `elapsed` after the following began: where
        // the picture and its window go, or none to stop following. A window that goes elsewhere takes its pixels
        // with it.
        virtual std::optional<Place> place(QPoint pointer, std::chrono::milliseconds elapsed) = 0;
    };
    // Moves the last drawn picture after the pointer on a thread of its own, a frame at a time, so that a picture
    // that only changes place wakes nobody else while the mouse moves: each frame reads the pointer, asks `follow`
    // where the picture goes and draws it there as draw() would (clearing the last place). When `follow` moves the
    // window too (the picture leaving the room the window has), the window is moved on the display server with the
    // picture drawn at its new place, in one change, again without the toolkit. The window is at `window` (on the
    // screen, in device pixels) as the following begins. It stops when `follow` says so, when the pointer and the
    // picture have rested for a quarter of a second, or at endFollow(). Stopping on its own, it calls `stopped` on
    // the main thread, and waits there for endFollow(). False when this sprite cannot follow (nothing was drawn
    // yet, no such thread here): the caller draws every frame itself.
    virtual bool follow(std::shared_ptr<Follow> follow, QPoint window, std::function<void()> stopped)
    {
        (void)follow;
        (void)window;
        (void)stopped;
        return false;
    }
    // Ends the following and returns once the display server has every draw and move of it, with where the picture
    // and its window are now (the toolkit may not have heard of the window's moves yet); none when not following.
    // Until then, nothing else may be drawn with this sprite.
    virtual std::optional<Place> endFollow() { return std::nullopt; }
};

// Makes one sprite for a window's content; empty where the platform has none (everything is painted).
using WindowSpriteFactory = std::function<std::unique_ptr<WindowSprite>()>;
