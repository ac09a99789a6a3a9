#pragma once

#include <QByteArray>
#include <QCache>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace rlottie {
class Animation;
}

// One Lottie animation, parsed once and drawn by rlottie. Rendered frames are kept (per frame and pixel size),
// so a looping glyph renders each frame once and afterwards only copies it. Main thread only; prepare() has a
// worker render with a copy of its own.
class LottieAnimation
{
public:
    ~LottieAnimation();

    // The animation ":/overlay/<name>.json" of the application, shared by every glyph that plays it; null when
    // it is missing or cannot be parsed.
    static std::shared_ptr<LottieAnimation> named(const QString &name);
    // Parses Lottie JSON; null when rlottie rejects it. `key` names it in rlottie's own cache.
    static std::shared_ptr<LottieAnimation> fromJson(const QByteArray &json, const QString &key);

    int frameCount() const { return m_frameCount; }
    double frameRate() const { return m_frameRate; }
    std::chrono::milliseconds duration() const;
    QSize size() const { return m_size; }

    // Frame `index` (clamped to the animation) fitted into `pixelSize`, transparent background, premultiplied.
    QImage frame(int index, const QSize &pixelSize);

    // The frames around `index` (clamped) that look exactly like it at `pixelSize`: the first of them and the one
    // after the last. An animation that holds still for a while needs no drawing meanwhile. Renders every frame
    // once for this.
    struct PictureRun {
        int first = 0;
        int end = 0;
    };
    PictureRun pictureRun(int index, const QSize &pixelSize);
    // The pixels that any frame at `pixelSize` paints (not fully transparent), in the frame's pixels: all that a new
    // picture can change, often much less than the frame. Renders every frame once for this.
    QRect paintedBounds(const QSize &pixelSize);

    // Renders every frame at `pixelSize` on a worker, so that the first showing (the key-down's "Connecting")
    // finds its frames and runs ready instead of rendering them all on the main thread first. Asking before the
    // worker is done waits for it.
    void prepare(const QSize &pixelSize);

private:
    // What rendering every frame once at one pixel size tells.
    struct Survey {
        std::vector<PictureRun> runs;
        QRect painted;
    };
    // Every frame at one pixel size and what they tell.
    struct Rendering {
        std::vector<QImage> frames;
        Survey survey;
    };
    LottieAnimation(std::unique_ptr<rlottie::Animation> animation, QByteArray json, QString key);
    const Survey &survey(const QSize &pixelSize);
    // Renders every frame of `animation` at `pixelSize` (not empty).
    static Rendering render(rlottie::Animation &animation, const QSize &pixelSize);
    void keep(const QSize &pixelSize, Rendering rendering);
    void cache(quint64 key, const QImage &image);
    static quint32 sizeKey(const QSize &pixelSize);
    static quint64 frameKey(int index, const QSize &pixelSize);

    std::unique_ptr<rlottie::Animation> m_animation;
    int m_frameCount = 0;
    double m_frameRate = 0;
    QSize m_size;
    QCache<quint64, QImage> m_frames;
    QHash<quint32, Survey> m_surveys;
    QHash<quint32, QFuture<Rendering>> m_preparing;
    QByteArray m_json;
    QString m_key;
};
