/*
 * Plays a shared animation looked up by name, keeping only a start time and a playing flag, so the
 * frame shown is always worked out from the clock passed in. Elapsed milliseconds times the frame
 * rate (per second), rounded down, give a frame count; a looping view wraps it and a non-looping
 * one holds the last frame. The animation groups identical frames into picture runs, so callers
 * redraw only when pictureAt() changes and can schedule the next draw with nextPictureTime(). All
 * drawing renders at a whole-pixel size of the glyph square for the device pixel ratio. Nothing
 * moves off frame 0 until play() is called.
 */
#include "overlay/LottieAnimationView.h"

#include "overlay/LottieAnimation.h"

#include <QPaintDevice>
#include <QPainter>

#include <cmath>

LottieAnimationView::LottieAnimationView(const QString &name, bool loops)
    : m_name(name)
    , m_loops(loops)
    , m_animation(LottieAnimation::named(name))
{
}

LottieAnimationView::~LottieAnimationView() = default;

void LottieAnimationView::prepare(qreal ratio)
{
    if (m_animation) {
        m_animation->prepare(pixelSize(ratio));
    }
}

void LottieAnimationView::play(Time now)
{
    m_isPlaying = true;
    m_start = now;
}

void LottieAnimationView::stop()
{
    m_isPlaying = false;
}

long long LottieAnimationView::elapsedFrames(Time now) const
{
    const auto elapsed = std::max<long long>(0, (now - m_start).count());
    // Example: at 30 frames a second, 100 ms gives floor(100 × 30 / 1000) = 3. A clock before the
    // start counts as 0 ms rather than a negative frame.
    return static_cast<long long>(std::floor(double(elapsed) * m_animation->frameRate() / 1000.0));
}

LottieAnimationView::Time LottieAnimationView::frameTime(long long frame) const
{
    // The first whole millisecond at which elapsedFrames() reaches `frame` (it rounds down).
    auto time = static_cast<long long>(std::ceil(double(frame) * 1000.0 / m_animation->frameRate()));
    // Corrects for floating rounding leaving the ceiling a millisecond short. At 24 frames a
    // second, frame 1 gives ceil(41.67) = 42, and floor(42 × 24 / 1000) = 1, so no step is needed.
    while (static_cast<long long>(std::floor(double(time) * m_animation->frameRate() / 1000.0)) < frame) {
        ++time;
    }
    return m_start + Time(time);
}

int LottieAnimationView::frameAt(Time now) const
{
    if (!m_animation || !m_isPlaying) {
        return 0;
    }
    const long long frame = elapsedFrames(now);
    const int count = m_animation->frameCount();
    // With 60 frames, elapsed frame 125 shows frame 5 when looping and frame 59 otherwise.
    return m_loops ? int(frame % count) : int(std::min<long long>(frame, count - 1));
}

bool LottieAnimationView::isAnimating(Time now) const
{
    if (!m_animation || !m_isPlaying) {
        return false;
    }
    // A non-looping view stops counting as animating once it reaches the last frame, even though
    // play() left it marked as playing.
    return m_loops || frameAt(now) < m_animation->frameCount() - 1;
}

QSize LottieAnimationView::pixelSize(qreal ratio)
{
    // Rounded up so the square is never short of a pixel: a ratio of 2 gives ceil(106.67) = 107,
    // and a ratio of 1.5 gives 80.
    const int pixels = int(std::ceil(side * ratio));
    return { pixels, pixels };
}

int LottieAnimationView::pictureAt(Time now, qreal ratio) const
{
    if (!m_animation) {
        return 0;
    }
    return m_animation->pictureRun(frameAt(now), pixelSize(ratio)).first;
}

std::optional<LottieAnimationView::Time> LottieAnimationView::nextPictureTime(Time now, qreal ratio) const
{
    if (!isAnimating(now) || m_animation->frameRate() <= 0) {
        return std::nullopt;
    }
    const int count = m_animation->frameCount();
    const LottieAnimation::PictureRun run = m_animation->pictureRun(frameAt(now), pixelSize(ratio));
    // The run's end is the first frame after it, so a run reaching the frame count holds the final
    // picture.
    if (!m_loops && run.end >= count) {
        return std::nullopt; // the last picture stays
    }
    // Counted on across loops: the run ends in this pass of the loop (at its end, the next pass begins).
    const long long pass = elapsedFrames(now) / count;
    // Example: 60 frames, 125 frames elapsed, so this is pass 2 and frame 5 is shown. If its run
    // ends at frame 10, the time returned is when frame 130 comes up.
    return frameTime(pass * count + run.end);
}

QRectF LottieAnimationView::bounds(const QPointF &centre)
{
    return { centre.x() - side / 2, centre.y() - side / 2, side, side };
}

QRectF LottieAnimationView::paintedBounds(const QPointF &centre, qreal ratio) const
{
    const QRectF frame = bounds(centre);
    const QRect painted = m_animation ? m_animation->paintedBounds(pixelSize(ratio)) : QRect();
    if (painted.isEmpty()) {
        return frame;
    }
    // A point more on each side: the frame is drawn at the nearest whole pixel of a fractional position.
    return QRectF(frame.topLeft() + QPointF(painted.topLeft()) / ratio, QSizeF(painted.size()) / ratio)
        .adjusted(-1, -1, 1, 1);
}

void LottieAnimationView::paint(QPainter &painter, const QPointF &centre, int frame)
{
    if (!m_animation) {
        return;
    }
    // A painter without a device is drawn as if at ratio 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int pixels = pixelSize(ratio).width();
    QImage image = m_animation->frame(frame, QSize(pixels, pixels));
    image.setDevicePixelRatio(ratio);
    const QRectF target = bounds(centre);
    // The target size is the pixel count over the ratio, not the side itself, so each image pixel
    // lands on one device pixel. At ratio 2 that is 107 / 2 = 53.5 points.
    painter.drawImage(QRectF(target.topLeft(), QSizeF(pixels / ratio, pixels / ratio)), image);
}

QImage LottieAnimationView::pictureImage(int frame, qreal ratio)
{
    if (!m_animation) {
        return {};
    }
    const QSize size = pixelSize(ratio);
    // The crop uses the same painted bounds that paintedBounds() and picturePlace() offset by, so
    // the image and its place agree.
    return m_animation->frame(frame, size).copy(m_animation->paintedBounds(size));
}

QPoint LottieAnimationView::picturePlace(const QPointF &centre, qreal ratio) const
{
    // Drawn unscaled, an image lands with its top-left on the nearest whole device pixel.
    const QPointF topLeft = bounds(centre).topLeft() * ratio;
    const QRect painted = m_animation ? m_animation->paintedBounds(pixelSize(ratio)) : QRect();
    // Example: centre (100, 100) at ratio 2 gives a corner of 73.33 × 2 = 146.67, which rounds to
    // 147 before the painted offset is added.
    return QPoint(qRound(topLeft.x()), qRound(topLeft.y())) + painted.topLeft();
}
