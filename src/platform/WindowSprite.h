#pragma once

#include <QImage>
#include <QRect>
#include <QtGlobal>

#include <functional>
#include <memory>

// Platform: draws a small picture straight into one of our translucent windows on the display server, beside the
// toolkit's own painting of it. A picture that only changes place then costs the server a few copies of pixels it
// already holds per frame, instead of a repaint, and a transfer of the repainted pixels. The toolkit's copy of the
// window knows nothing of these draws: whoever uses this repaints the places it drew at before the toolkit shows
// them again. One per window at a time; main thread.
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
};

// Makes one sprite for a window's content; empty where the platform has none (everything is painted).
using WindowSpriteFactory = std::function<std::unique_ptr<WindowSprite>()>;
