#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class LottieAnimation;
class QPainter;

// Plays one named Lottie animation of the buddy ("Connecting", "bored", "handWave") in the glyph's 53.3 pt
// square: from its first frame when started, looping or stopping on its last frame. Holds only a start time;
// which frame shows is worked out from the clock when drawn, so an animation nobody draws costs nothing.
class LottieAnimationView
{
public:
    using Time = std::chrono::milliseconds;

    // The glyph frame's side in points (this value, not exactly 160/3).
    static constexpr double side = 53.3333333333;

    LottieAnimationView(const QString &name, bool loops);
    ~LottieAnimationView();

    QString name() const { return m_name; }
    bool loops() const { return m_loops; }
    bool isLoaded() const { return m_animation != nullptr; }

    // Has the frames at this device pixel ratio rendered on a worker ahead of the first showing.
    void prepare(qreal ratio);
    // Starts from the first frame at `now`.
    void play(Time now);
    void stop();
    bool isPlaying() const { return m_isPlaying; }

    // The frame shown at `now`: 0 before play(), the last one once a non-looping animation has ended.
    int frameAt(Time now) const;
    // True while the picture still changes (playing, and looping or not yet at its end).
    bool isAnimating(Time now) const;
    // What is drawn at `now` at this device pixel ratio: the first of the frames that look exactly like the one
    // shown then. While an animation holds still this stays the same, and nothing needs drawing.
    int pictureAt(Time now, qreal ratio) const;
    // When the next different picture comes up; none once a non-looping animation shows its last picture.
    std::optional<Time> nextPictureTime(Time now, qreal ratio) const;

    static QRectF bounds(const QPointF &centre);
    // The part of bounds() that the animation's pictures paint at this device pixel ratio (all of it when the
    // animation is missing): what a new picture needs repainted.
    QRectF paintedBounds(const QPointF &centre, qreal ratio) const;
    void paint(QPainter &painter, const QPointF &centre, int frame);
    // Picture `frame` at this device pixel ratio cut to paintedBounds() (a null image when the animation is
    // missing), and the device pixel its top-left lands on when paint() puts it around `centre` (in
    // device-independent pixels of a painter whose device pixels are `ratio` times as many).
    QImage pictureImage(int frame, qreal ratio);
    QPoint picturePlace(const QPointF &centre, qreal ratio) const;

private:
    static QSize pixelSize(qreal ratio);
    // The first whole millisecond after the start at which `frame` (counted on from the start, across loops)
    // shows.
    Time frameTime(long long frame) const;
    long long elapsedFrames(Time now) const;

    QString m_name;
    bool m_loops;
    std::shared_ptr<LottieAnimation> m_animation;
    bool m_isPlaying = false;
    Time m_start { 0 };
};
