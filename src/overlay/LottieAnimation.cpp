/*
 * Wraps a parsed rlottie animation and renders its frames into premultiplied QImages, kept in a
 * cost-bounded QCache keyed by frame index and pixel size. For each pixel size, a survey is built
 * once by rendering every frame: the runs of consecutive identical frames and the union of painted
 * pixels. A survey comes from the stored table if present, otherwise from a worker started by
 * prepare(), waiting for it if needed, and otherwise from a synchronous render on the main thread.
 * Named animations are loaded from resources once and shared for the rest of the process.
 */
#include "overlay/LottieAnimation.h"

#include "core/Log.h"
#include "overlay/BuddyGlyph.h"

#include <QFile>
#include <QHash>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <rlottie.h>

namespace {

// Enough for every frame of the buddy's animations at two pixel sizes (each frame is a few kilobytes).
constexpr int frameCacheCost = 8 * 1024 * 1024;

QImage renderFrame(rlottie::Animation &animation, int index, const QSize &pixelSize)
{
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    // Filled with transparency before rendering, so any pixel that rlottie leaves untouched reads
    // as transparent.
    image.fill(Qt::transparent);
    // rlottie writes premultiplied ARGB32 in native byte order, the same layout as this QImage format.
    rlottie::Surface surface(reinterpret_cast<uint32_t *>(image.bits()), size_t(image.width()), size_t(image.height()),
        size_t(image.bytesPerLine()));
    animation.renderSync(size_t(index), surface);
    return image;
}

} // namespace

LottieAnimation::LottieAnimation(std::unique_ptr<rlottie::Animation> animation, QByteArray json, QString key)
    : m_animation(std::move(animation))
    , m_frameCount(int(m_animation->totalFrame()))
    , m_frameRate(m_animation->frameRate())
    , m_frames(frameCacheCost)
    , m_json(std::move(json))
    , m_key(std::move(key))
{
    size_t width = 0;
    size_t height = 0;
    m_animation->size(width, height);
    m_size = QSize(int(width), int(height));
}

LottieAnimation::~LottieAnimation()
{
    // A worker still rendering works on copies of its own; it is waited for so that none outlives the animations.
    for (QFuture<Rendering> &preparing : m_preparing) {
        preparing.waitForFinished();
    }
}

std::shared_ptr<LottieAnimation> LottieAnimation::named(const QString &name)
{
    // Results are cached per name, null ones included, so a missing animation is looked up and
    // warned about only once.
    static QHash<QString, std::shared_ptr<LottieAnimation>> loaded;
    if (const auto found = loaded.constFind(name); found != loaded.constEnd()) {
        return *found;
    }
    BuddyGlyph::ensureResources();
    QFile file(QStringLiteral(":/overlay/%1.json").arg(name));
    std::shared_ptr<LottieAnimation> animation;
    if (file.open(QIODevice::ReadOnly)) {
        animation = fromJson(file.readAll(), QStringLiteral("pemo-overlay-") + name);
    }
    if (!animation) {
        Log::warning(QStringLiteral("🎯 Pemo: animation \"%1\" is missing or unreadable").arg(name));
    }
    loaded.insert(name, animation);
    return animation;
}

std::shared_ptr<LottieAnimation> LottieAnimation::fromJson(const QByteArray &json, const QString &key)
{
    // No rlottie cache: our own instance holds the parsed model for as long as it is used.
    auto parsed = rlottie::Animation::loadFromData(json.toStdString(), key.toStdString(), std::string(), false);
    // Animations with no frames or with a non-positive frame rate are refused, so every instance
    // has at least one frame and duration() never divides by zero.
    if (!parsed || parsed->totalFrame() == 0 || parsed->frameRate() <= 0) {
        return nullptr;
    }
    return std::shared_ptr<LottieAnimation>(new LottieAnimation(std::move(parsed), json, key));
}

std::chrono::milliseconds LottieAnimation::duration() const
{
    // Rounded up to the millisecond: by then a looping animation has come round to its first frame again.
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(double(m_frameCount) / m_frameRate * 1000)));
}

QImage LottieAnimation::frame(int index, const QSize &pixelSize)
{
    // An empty size returns a null image and caches nothing.
    if (pixelSize.isEmpty()) {
        return {};
    }
    // Out-of-range indices take the nearest frame: -5 gives frame 0, and 200 in a 120-frame
    // animation gives frame 119.
    index = std::clamp(index, 0, m_frameCount - 1);
    const quint64 key = frameKey(index, pixelSize);
    if (const QImage *cached = m_frames.object(key)) {
        return *cached;
    }
    QImage image = renderFrame(*m_animation, index, pixelSize);
    cache(key, image);
    return image;
}

LottieAnimation::PictureRun LottieAnimation::pictureRun(int index, const QSize &pixelSize)
{
    // The first call at a size renders every frame, or waits for a preparing worker, to build the
    // survey.
    const std::vector<PictureRun> &runs = survey(pixelSize).runs;
    if (runs.empty()) {
        return { 0, m_frameCount };
    }
    return runs[size_t(std::clamp(index, 0, m_frameCount - 1))];
}

QRect LottieAnimation::paintedBounds(const QSize &pixelSize)
{
    return survey(pixelSize).painted;
}

namespace {

// The rows and columns of `image` (premultiplied ARGB32) that hold a pixel that is not fully transparent.
QRect opaqueBounds(const QImage &image)
{
    // Starting outside the image (left at the width, right at -1) lets the first opaque pixel set
    // all four bounds. If right is still -1 at the end, nothing was painted.
    int left = image.width();
    int right = -1;
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                // Rows are scanned in order, so the last opaque row seen is the lowest one.
                bottom = y;
            }
        }
    }
    // The two-corner QRect constructor includes both corners, so a single opaque pixel at (3,4)
    // gives a 1×1 rect.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

quint32 LottieAnimation::sizeKey(const QSize &pixelSize)
{
    // The width goes in the high 16 bits and the height in the low 16: 48×32 becomes 0x00300020.
    return (quint32(quint16(pixelSize.width())) << 16) | quint32(quint16(pixelSize.height()));
}

quint64 LottieAnimation::frameKey(int index, const QSize &pixelSize)
{
    // The frame index fills the upper 32 bits, above the size key, so frame 2 at 48×32 and frame 2
    // at 96×64 are separate cache entries.
    return (quint64(quint32(index)) << 32) | quint64(sizeKey(pixelSize));
}

LottieAnimation::Rendering LottieAnimation::render(rlottie::Animation &animation, const QSize &pixelSize)
{
    const int frameCount = int(animation.totalFrame());
    Rendering rendering;
    rendering.frames.reserve(size_t(frameCount));
    Survey &survey = rendering.survey;
    survey.runs.resize(size_t(frameCount));
    int first = 0;
    for (int index = 0; index < frameCount; ++index) {
        QImage image = renderFrame(animation, index, pixelSize);
        // A frame that differs from the one before closes the current run, giving each of frames
        // first to index-1 the run {first, index}. For example, frames A A B B B give the runs
        // {0,2}, {0,2}, {2,5}, {2,5}, {2,5}.
        if (index > 0 && image != rendering.frames.back()) {
            for (int i = first; i < index; ++i) {
                survey.runs[size_t(i)] = { first, index };
            }
            first = index;
        }
        // Only the first frame of each run is scanned for painted pixels, since the other frames
        // in the run are equal images.
        if (index == first) {
            survey.painted |= opaqueBounds(image);
        }
        rendering.frames.push_back(std::move(image));
    }
    // The last run is closed after the loop and ends at frameCount.
    for (int i = first; i < frameCount; ++i) {
        survey.runs[size_t(i)] = { first, frameCount };
    }
    return rendering;
}

void LottieAnimation::cache(quint64 key, const QImage &image)
{
    // The cost is the image's byte size, capped at the whole budget. A frame larger than the
    // budget is therefore still inserted rather than refused, at the price of evicting every other
    // frame.
    m_frames.insert(key, new QImage(image), int(std::min<qsizetype>(image.sizeInBytes(), frameCacheCost)));
}

void LottieAnimation::keep(const QSize &pixelSize, Rendering rendering)
{
    for (size_t index = 0; index < rendering.frames.size(); ++index) {
        // Each rendered frame goes into the frame cache under its own index, so frame() at this
        // size afterwards copies it instead of rendering, unless it has been evicted.
        cache(frameKey(int(index), pixelSize), rendering.frames[index]);
    }
    m_surveys.insert(sizeKey(pixelSize), std::move(rendering.survey));
}

void LottieAnimation::prepare(const QSize &pixelSize)
{
    const quint32 key = sizeKey(pixelSize);
    // Empty sizes, sizes already surveyed and sizes already on a worker are skipped, so at most
    // one worker runs per size.
    if (pixelSize.isEmpty() || m_surveys.contains(key) || m_preparing.contains(key)) {
        return;
    }
    // The JSON and key are captured by value, so the worker uses nothing belonging to this object.
    m_preparing.insert(key, QtConcurrent::run([json = m_json, name = m_key, pixelSize] {
        // rlottie's objects are not shared between threads: the worker parses a copy of its own.
        auto copy = rlottie::Animation::loadFromData(
            json.toStdString(), (name + QStringLiteral("-worker")).toStdString(), std::string(), false);
        // A copy that fails to parse yields an empty Rendering, which survey() rejects by its run
        // count and then renders again itself.
        return copy ? render(*copy, pixelSize) : Rendering {};
    }));
}

const LottieAnimation::Survey &LottieAnimation::survey(const QSize &pixelSize)
{
    const quint32 key = sizeKey(pixelSize);
    if (auto found = m_surveys.find(key); found != m_surveys.end()) {
        return *found;
    }
    if (auto preparing = m_preparing.find(key); preparing != m_preparing.end()) {
        // result() blocks until the worker has finished, and the entry is removed whatever the
        // outcome.
        Rendering rendering = preparing->result();
        m_preparing.erase(preparing);
        // A worker's result is kept only if it has exactly one run per frame. Otherwise the code
        // falls through to rendering on the main thread.
        if (rendering.survey.runs.size() == size_t(std::max(0, m_frameCount))) {
            keep(pixelSize, std::move(rendering));
            return *m_surveys.find(key);
        }
    }
    // An empty size renders nothing: each frame becomes its own run and the painted area stays
    // empty. The survey is still stored, so later calls find it.
    if (pixelSize.isEmpty()) {
        Survey survey;
        for (int i = 0; i < m_frameCount; ++i) {
            survey.runs.push_back({ i, i + 1 });
        }
        return *m_surveys.insert(key, std::move(survey));
    }
    // In every other case, all frames are rendered synchronously here, and both the frames and the
    // survey are kept.
    keep(pixelSize, render(*m_animation, pixelSize));
    return *m_surveys.find(key);
}
