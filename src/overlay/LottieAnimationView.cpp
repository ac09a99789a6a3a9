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

void LottieAnimationView::play(Time now)
{
    m_isPlaying = true;
    m_start = now;
}

void LottieAnimationView::stop()
{
    m_isPlaying = false;
}

int LottieAnimationView::frameAt(Time now) const
{
    if (!m_animation || !m_isPlaying) {
        return 0;
    }
    const auto elapsed = std::max<long long>(0, (now - m_start).count());
    const auto frame = static_cast<long long>(std::floor(double(elapsed) * m_animation->frameRate() / 1000.0));
    const int count = m_animation->frameCount();
    return m_loops ? int(frame % count) : int(std::min<long long>(frame, count - 1));
}

bool LottieAnimationView::isAnimating(Time now) const
{
    if (!m_animation || !m_isPlaying) {
        return false;
    }
    return m_loops || frameAt(now) < m_animation->frameCount() - 1;
}

LottieAnimationView::Time LottieAnimationView::nextFrameTime(Time now) const
{
    if (!m_animation || !m_isPlaying || m_animation->frameRate() <= 0) {
        return now;
    }
    // The first whole millisecond at which frameAt() gives the next frame (frameAt() rounds down).
    const auto elapsed = std::max<long long>(0, (now - m_start).count());
    const auto frame = static_cast<long long>(std::floor(double(elapsed) * m_animation->frameRate() / 1000.0));
    auto next = static_cast<long long>(std::ceil(double(frame + 1) * 1000.0 / m_animation->frameRate()));
    while (static_cast<long long>(std::floor(double(next) * m_animation->frameRate() / 1000.0)) <= frame) {
        ++next;
    }
    return m_start + Time(next);
}

QRectF LottieAnimationView::bounds(const QPointF &centre)
{
    return { centre.x() - side / 2, centre.y() - side / 2, side, side };
}

void LottieAnimationView::paint(QPainter &painter, const QPointF &centre, int frame)
{
    if (!m_animation) {
        return;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int pixels = int(std::ceil(side * ratio));
    QImage image = m_animation->frame(frame, QSize(pixels, pixels));
    image.setDevicePixelRatio(ratio);
    const QRectF target = bounds(centre);
    painter.drawImage(QRectF(target.topLeft(), QSizeF(pixels / ratio, pixels / ratio)), image);
}
