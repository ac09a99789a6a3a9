/*
 * Builds the buddy's drop-shadowed sprites. shadowedSprite paints a drawing once into an offscreen
 * image, then builds a black, blurred copy of its coverage for the shadow. That shadow is
 * composited under the drawing into one pixmap, so a frame only copies pixels. The blur runs as a
 * three-round box filter over premultiplied pixels. The resource registration and the colour are
 * each made once and then reused.
 */
#include "overlay/BuddyGlyph.h"

#include "design/DSColor.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerOverlayResources()
{
    Q_INIT_RESOURCE(overlay);
}

namespace BuddyGlyph {

// std::call_once makes the registration happen a single time, even if several threads call this at
// once.
void ensureResources()
{
    static std::once_flag once;
    std::call_once(once, registerOverlayResources);
}

const QColor &skyBlue()
{
    static const QColor color = Color::fromHex(u"#1FAFFF");
    return color;
}

namespace {

// One horizontal or vertical box pass over every channel (premultiplied, so colour and alpha blur together).
void boxPass(QImage &image, int radius, bool horizontal)
{
    // A radius of zero or less leaves the image untouched.
    if (radius <= 0) {
        return;
    }
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * radius + 1;
    // Each row or column is copied out first, because the pass writes its results back into the
    // same pixels it still has to read.
    std::vector<quint32> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto pixel = [&](int i) -> QRgb & {
            const int x = horizontal ? i : l;
            const int y = horizontal ? l : i;
            return reinterpret_cast<QRgb *>(image.scanLine(y))[x];
        };
        for (int i = 0; i < length; ++i) {
            line[size_t(i)] = pixel(i);
        }
        int sums[4] = { 0, 0, 0, 0 };
        auto add = [&](int i, int sign) {
            // Samples beyond the edge count as zero but the sum is still divided by the full
            // window, so edges fade toward transparent.
            if (i < 0 || i >= length) {
                return;
            }
            const QRgb value = line[size_t(i)];
            sums[0] += sign * qAlpha(value);
            sums[1] += sign * qRed(value);
            sums[2] += sign * qGreen(value);
            sums[3] += sign * qBlue(value);
        };
        for (int i = -radius; i <= radius; ++i) {
            add(i, 1);
        }
        // Running sums slide the window: write the average for i, then drop i - radius and take in
        // i + radius + 1, so each pixel costs the same for any radius.
        for (int i = 0; i < length; ++i) {
            pixel(i) = qRgba(sums[1] / window, sums[2] / window, sums[3] / window, sums[0] / window);
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}

QImage transparentImage(const QSizeF &logicalSize, qreal devicePixelRatio)
{
    // expandedTo keeps a zero-sized request from giving a null image.
    QImage image(
        (logicalSize * devicePixelRatio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

void blurAlpha(QImage &image, double radius)
{
    // Three box passes of width w give a Gaussian of variance 3 (w^2 - 1) / 12; a shadow's radius is taken as
    // about twice its standard deviation.
    const double sigma = radius / 2;
    // Three passes of radius r have variance r(r + 1), so r is solved from r² + r = sigma². For
    // radius 8: sigma 4, sqrt(65) ≈ 8.06, r = lround(3.53) = 4, a window of 9.
    const int box = int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, box, true);
        boxPass(image, box, false);
    }
}

Sprite shadowedSprite(const QRectF &contentBounds, const std::function<void(QPainter &)> &paint, double shadowOpacity,
    double shadowRadius, const QPointF &shadowOffset, qreal devicePixelRatio, bool drawContent)
{
    // The canvas grows by 1.5 × the blur radius plus one, so the blurred edge is not cut off. A
    // radius of 4 gives a margin of 7.
    const double margin = std::ceil(std::max(0.0, shadowRadius) * 1.5) + 1;
    const QRectF bounds
        = contentBounds.united(contentBounds.translated(shadowOffset)).adjusted(-margin, -margin, margin, margin);
    QImage content = transparentImage(bounds.size(), devicePixelRatio);
    {
        // The painter is scoped so its painting is finished before the image is copied for the
        // shadow.
        QPainter painter(&content);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-bounds.topLeft());
        paint(painter);
    }
    QImage sprite = transparentImage(bounds.size(), devicePixelRatio);
    if (shadowOpacity > 0) {
        // The shadow is the content's coverage, blackened, moved and blurred.
        QImage shadow = content;
        {
            QPainter painter(&shadow);
            // SourceIn keeps each pixel's coverage but paints it black.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(QRectF(QPointF(0, 0), bounds.size()), Qt::black);
        }
        // The radius is in logical points, so it is scaled to the image's device pixels.
        blurAlpha(shadow, shadowRadius * devicePixelRatio);
        QPainter painter(&sprite);
        painter.setOpacity(std::clamp(shadowOpacity, 0.0, 1.0));
        painter.drawImage(shadowOffset, shadow);
    }
    if (drawContent) {
        QPainter painter(&sprite);
        painter.drawImage(QPointF(0, 0), content);
    }
    return { QPixmap::fromImage(std::move(sprite)), bounds.topLeft() };
}

} // namespace BuddyGlyph
