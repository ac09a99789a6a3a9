/*
 * Maps symbol names to icon files in the compiled-in resources and paints them as one-colour
 * pixmaps. resourcePath looks a name up in the shared static table. pixmap goes through
 * resourcePath, then through a per-process cache keyed on name, colour, size and device pixel
 * ratio. Only on a cache miss does it register the resources, render the SVG and tint it. An
 * unknown name or a size of zero or less gives a null pixmap before the cache or the resources are
 * touched.
 */
#include "onboarding/OnboardingSymbols.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

// Outside any namespace: the macro declares the resource's initialiser where it stands.
static void initResources()
{
    // The artwork is a resource of the static library, which the linker would otherwise drop.
    static const bool initialised = [] {
        // The lambda initialises a function-local static, so the registration runs on the first
        // call only and later calls skip it.
        Q_INIT_RESOURCE(onboarding_icons);
        return true;
    }();
    Q_UNUSED(initialised);
}

namespace {

// Built on the first call and shared after that. Every lookup and the name list read this one
// table, so a new symbol needs a line here and its SVG among the resources.
const QHash<QString, QString> &table()
{
    // Symbol name → bootstrap-icons file.
    static const QHash<QString, QString> symbols {
        { QStringLiteral("person.crop.circle"), QStringLiteral("person-circle") },
        { QStringLiteral("character.bubble"), QStringLiteral("translate") },
        { QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("broadcast") },
        { QStringLiteral("sparkles"), QStringLiteral("stars") },
        { QStringLiteral("target"), QStringLiteral("bullseye") },
        { QStringLiteral("square.stack.3d.up"), QStringLiteral("stack") },
        { QStringLiteral("waveform"), QStringLiteral("soundwave") },
        { QStringLiteral("globe"), QStringLiteral("globe") },
        { QStringLiteral("music.note"), QStringLiteral("music-note") },
        { QStringLiteral("play.rectangle"), QStringLiteral("play-btn") },
        { QStringLiteral("camera"), QStringLiteral("camera") },
        { QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("chat-square-dots") },
        { QStringLiteral("text.bubble"), QStringLiteral("chat-left-text") },
        { QStringLiteral("briefcase"), QStringLiteral("briefcase") },
        { QStringLiteral("person.2"), QStringLiteral("people") },
        { QStringLiteral("building.2"), QStringLiteral("building") },
        { QStringLiteral("calendar"), QStringLiteral("calendar") },
        { QStringLiteral("bag"), QStringLiteral("bag") },
        { QStringLiteral("magnifyingglass"), QStringLiteral("search") },
        { QStringLiteral("ellipsis"), QStringLiteral("three-dots") },
        { QStringLiteral("lock.shield"), QStringLiteral("shield-lock") },
        { QStringLiteral("arrow.right.circle"), QStringLiteral("arrow-right-circle") },
        { QStringLiteral("folder"), QStringLiteral("folder") },
        { QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code-slash") },
        { QStringLiteral("person.crop.circle.badge.checkmark"), QStringLiteral("person-check") },
        { QStringLiteral("tray.full"), QStringLiteral("inbox-fill") },
        { QStringLiteral("paperplane"), QStringLiteral("send") },
        { QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("graph-up-arrow") },
        { QStringLiteral("scale.3d"), QStringLiteral("symmetry-vertical") },
        { QStringLiteral("bell"), QStringLiteral("bell") },
        { QStringLiteral("scope"), QStringLiteral("binoculars") },
        { QStringLiteral("doc.text"), QStringLiteral("file-text") },
        { QStringLiteral("pencil.and.outline"), QStringLiteral("pencil-square") },
        { QStringLiteral("envelope"), QStringLiteral("envelope") },
        { QStringLiteral("safari"), QStringLiteral("browser-safari") },
        { QStringLiteral("message"), QStringLiteral("chat") },
        { QStringLiteral("note.text"), QStringLiteral("journal-text") },
        { QStringLiteral("quote.opening"), QStringLiteral("quote") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("check-circle-fill") },
        { QStringLiteral("circle"), QStringLiteral("circle") },
        { QStringLiteral("chevron.left"), QStringLiteral("chevron-left") },
        { QStringLiteral("xmark"), QStringLiteral("x-lg") },
        { QStringLiteral("person.fill"), QStringLiteral("person-fill") },
    };
    return symbols;
}

} // namespace

std::optional<QString> OnboardingSymbols::resourcePath(const QString &symbolName)
{
    const auto found = table().constFind(symbolName);
    if (found == table().cend()) {
        return std::nullopt;
    }
    // For example "sparkles" gives ":/icons/stars.svg". The path is not checked against the
    // resources here.
    return QStringLiteral(":/icons/%1.svg").arg(*found);
}

QStringList OnboardingSymbols::symbolNames()
{
    // QHash keys come in no particular order, so a caller that needs a stable order must sort
    // them.
    return table().keys();
}

QPixmap OnboardingSymbols::pixmap(const QString &symbolName, const QColor &color, int pixelSize, qreal devicePixelRatio)
{
    const std::optional<QString> path = resourcePath(symbolName);
    // Unknown names and sizes of zero or less return a null pixmap and never reach the cache.
    if (!path || pixelSize <= 0) {
        return {};
    }
    // Steps are built again at every visit: each drawing is made once per process.
    static QHash<QString, QPixmap> drawn;
    // The two-string arg fills %1 and %2 at once, then %3 and %4 follow. A 15-pixel "sparkles" in
    // opaque white at ratio 2 keys as "sparkles|#ffffffff|15|2". Colours that differ only in alpha
    // get separate entries.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(symbolName, color.name(QColor::HexArgb))
                            .arg(pixelSize)
                            .arg(devicePixelRatio);
    if (const auto found = drawn.constFind(key); found != drawn.cend()) {
        return *found;
    }
    initResources();
    QSvgRenderer renderer(*path);
    QSizeF size = renderer.defaultSize();
    if (size.isEmpty()) {
        size = QSizeF(16, 16);
    }
    // Fits the artwork inside a pixelSize square and keeps its shape: a 16×16 icon at 15 becomes
    // 15×15, and a 16×8 one becomes 15×7.5.
    const QSizeF scaled = size.scaled(QSizeF(pixelSize, pixelSize), Qt::KeepAspectRatio);
    // The buffer is in device pixels: 15×15 at ratio 2 allocates 30×30, and the ratio set below
    // makes it draw as 15×15 logical pixels. Fractional sizes round to whole pixels.
    QPixmap result((scaled * devicePixelRatio).toSize());
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), scaled));
    // SourceIn keeps each pixel's alpha from the rendered artwork and takes its colour from the
    // fill. Whatever colours the SVG uses, the result is one flat colour with the artwork's
    // antialiased edges.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), scaled), color);
    painter.end();
    drawn.insert(key, result);
    return result;
}
