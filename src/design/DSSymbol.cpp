/*
 * Maps design-kit symbol names to SVG files in a bundled resource and draws them as pixmaps tinted
 * in one colour. pixmap() resolves the name through the table, then serves a drawing from a
 * process-wide cache keyed by name, colour, size and device pixel ratio, rendering with
 * renderSvg() only on a miss. label() and setColor() keep the name, size and colour as dynamic
 * properties on a QLabel, so the pixmap can be redrawn later in another colour. The resource is
 * registered lazily, once, just before the first rendering.
 */
#include "design/DSSymbol.h"

#include <QFile>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

// The artwork lives in a resource file of the static library, which the linker would otherwise drop.
static void initIconResources()
{
    // A function-local static is initialised only once, so the resource is registered a single
    // time however often pixmap() misses its cache.
    static const bool initialised = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    // The flag only drives the one-time initialisation; this silences the unused-variable warning.
    Q_UNUSED(initialised);
}

namespace {

// Built on first use and kept for the process. Several names share a file ("hand.raised" and
// "accessibility" both give "universal-access"), so the file names are not unique.
const QHash<QString, QString> &symbolTable()
{
    // Symbol name → bootstrap-icons file.
    static const QHash<QString, QString> table {
        { QStringLiteral("house"), QStringLiteral("house") },
        { QStringLiteral("gearshape"), QStringLiteral("gear") },
        { QStringLiteral("info.circle"), QStringLiteral("info-circle") },
        { QStringLiteral("power"), QStringLiteral("power") },
        { QStringLiteral("command"), QStringLiteral("command") },
        { QStringLiteral("globe"), QStringLiteral("globe") },
        { QStringLiteral("play.circle"), QStringLiteral("play-circle") },
        { QStringLiteral("google"), QStringLiteral("google") },
        { QStringLiteral("checkmark"), QStringLiteral("check-lg") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("check-circle-fill") },
        { QStringLiteral("xmark"), QStringLiteral("x-lg") },
        { QStringLiteral("arrow.up.right"), QStringLiteral("arrow-up-right") },
        { QStringLiteral("arrow.clockwise"), QStringLiteral("arrow-clockwise") },
        { QStringLiteral("mic"), QStringLiteral("mic") },
        { QStringLiteral("keyboard"), QStringLiteral("keyboard") },
        { QStringLiteral("eye"), QStringLiteral("eye") },
        { QStringLiteral("person.crop.square"), QStringLiteral("person-square") },
        { QStringLiteral("person.crop.circle"), QStringLiteral("person-circle") },
        { QStringLiteral("accessibility"), QStringLiteral("universal-access") },
        { QStringLiteral("record.circle"), QStringLiteral("record-circle") },
        { QStringLiteral("square.and.arrow.down"), QStringLiteral("box-arrow-in-down") },
        { QStringLiteral("envelope"), QStringLiteral("envelope") },
        { QStringLiteral("text.bubble"), QStringLiteral("chat-left-text") },
        { QStringLiteral("bubble.left"), QStringLiteral("chat-left") },
        { QStringLiteral("chevron.right"), QStringLiteral("chevron-right") },
        { QStringLiteral("exclamationmark.triangle"), QStringLiteral("exclamation-triangle") },
        { QStringLiteral("questionmark.circle"), QStringLiteral("question-circle") },
        { QStringLiteral("lightbulb"), QStringLiteral("lightbulb") },
        { QStringLiteral("ladybug"), QStringLiteral("bug") },
        { QStringLiteral("doc.text"), QStringLiteral("file-text") },
        { QStringLiteral("lock"), QStringLiteral("lock") },
        { QStringLiteral("checkmark.shield"), QStringLiteral("shield-check") },
        { QStringLiteral("hand.raised"), QStringLiteral("universal-access") },
        { QStringLiteral("arrow.down.app"), QStringLiteral("box-arrow-in-down") },
        { QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("record-circle") },
        { QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("chat-dots") },
        { QStringLiteral("square.and.pencil"), QStringLiteral("pencil-square") },
        { QStringLiteral("arrow.down.circle.fill"), QStringLiteral("arrow-down-circle-fill") },
        // The intake questionnaire's symbols.
        { QStringLiteral("character.bubble"), QStringLiteral("translate") },
        { QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("broadcast") },
        { QStringLiteral("sparkles"), QStringLiteral("stars") },
        { QStringLiteral("target"), QStringLiteral("bullseye") },
        { QStringLiteral("square.stack.3d.up"), QStringLiteral("stack") },
        { QStringLiteral("waveform"), QStringLiteral("soundwave") },
        { QStringLiteral("music.note"), QStringLiteral("music-note") },
        { QStringLiteral("play.rectangle"), QStringLiteral("play-btn") },
        { QStringLiteral("camera"), QStringLiteral("camera") },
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
        { QStringLiteral("pencil.and.outline"), QStringLiteral("pencil-square") },
        { QStringLiteral("safari"), QStringLiteral("browser-safari") },
        { QStringLiteral("message"), QStringLiteral("chat") },
        { QStringLiteral("note.text"), QStringLiteral("journal-text") },
        { QStringLiteral("quote.opening"), QStringLiteral("quote") },
        { QStringLiteral("circle"), QStringLiteral("circle") },
        { QStringLiteral("chevron.left"), QStringLiteral("chevron-left") },
        { QStringLiteral("person.fill"), QStringLiteral("person-fill") },
    };
    return table;
}

} // namespace

std::optional<QString> DSSymbol::resourcePath(const QString &symbolName)
{
    // Lookup is by exact, case-sensitive name: "House" finds nothing.
    const auto found = symbolTable().constFind(symbolName);
    if (found == symbolTable().cend()) {
        return std::nullopt;
    }
    // For "gearshape" the table gives "gear", so the path is ":/icons/gear.svg".
    return QStringLiteral(":/icons/%1.svg").arg(*found);
}

QStringList DSSymbol::symbolNames()
{
    // QHash keys come in no particular order; sort the list where order matters.
    return symbolTable().keys();
}

QPixmap DSSymbol::pixmap(const QString &symbolName, const QColor &color, int pixelSize, qreal devicePixelRatio)
{
    const std::optional<QString> path = resourcePath(symbolName);
    // Unknown names return before the cache is touched, so the cache only holds known symbols.
    if (!path) {
        return {};
    }
    // Views are built afresh at every showing: each drawing is made once per process.
    static QHash<QString, QPixmap> drawn;
    // An invalid colour contributes an empty field, so every invalid colour shares one entry, the
    // one keeping the artwork's own colours. Example: "house" in opaque red at 16 px and ratio 2
    // gives "house|#ffff0000|16|2".
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(symbolName, color.isValid() ? color.name(QColor::HexArgb) : QString())
                            .arg(pixelSize)
                            .arg(devicePixelRatio);
    // Nothing is ever evicted: each distinct combination of name, colour, size and ratio stays for
    // the life of the process.
    if (const auto found = drawn.constFind(key); found != drawn.cend()) {
        return *found;
    }
    // Registration happens here, right before the first rendering that reads the bundled files.
    initIconResources();
    QPixmap result = renderSvg(*path, color, pixelSize, devicePixelRatio);
    drawn.insert(key, result);
    return result;
}

QPixmap DSSymbol::renderSvg(const QString &path, const QColor &color, int pixelSize, qreal devicePixelRatio)
{
    // A zero or negative size yields a null pixmap, which pixmap() then caches under its key like
    // any other result.
    if (pixelSize <= 0) {
        return {};
    }
    QSvgRenderer renderer(path);
    // When the renderer reports an empty default size, a 16 by 16 square is assumed so the scaling
    // below still has a shape to fit.
    QSizeF size = renderer.defaultSize();
    if (size.isEmpty()) {
        size = QSizeF(16, 16);
    }
    // The artwork is fitted inside a square of pixelSize: a 16 by 12 drawing at pixelSize 24
    // becomes 24 by 18, a 12 by 16 one becomes 18 by 24.
    const QSizeF scaled = size.scaled(QSizeF(pixelSize, pixelSize), Qt::KeepAspectRatio);
    // The backing store is in device pixels while painting stays in logical units: at ratio 2 a 24
    // by 18 logical drawing gets a 48 by 36 pixmap.
    QPixmap result((scaled * devicePixelRatio).toSize());
    result.setDevicePixelRatio(devicePixelRatio);
    // Cleared to transparent so the tint below covers only the pixels the artwork painted.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), scaled));
    if (color.isValid()) {
        // SourceIn keeps each pixel's existing alpha and replaces its colour, so every painted
        // pixel, antialiased edges included, takes `color` at its own coverage.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), scaled), color);
    }
    return result;
}

QLabel *DSSymbol::label(QWidget *parent, const QString &symbolName, const QColor &color, int pixelSize, QSize boxSize)
{
    // Owned by `parent` through Qt's parent-child ownership; with a null parent the caller owns
    // it.
    auto *result = new QLabel(parent);
    result->setFixedSize(boxSize);
    result->setAlignment(Qt::AlignCenter);
    // These three properties are what setColor() reads back to redraw the symbol; a label not made
    // here lacks them.
    result->setProperty("dsSymbol", symbolName);
    result->setProperty("dsSymbolSize", pixelSize);
    result->setProperty("dsSymbolColor", color);
    // The pixel ratio comes from the parent at creation, or 1 without a parent; setColor() later
    // uses the label's own ratio.
    result->setPixmap(pixmap(symbolName, color, pixelSize, parent ? parent->devicePixelRatioF() : 1.0));
    return result;
}

void DSSymbol::setColor(QLabel *label, const QColor &color)
{
    // An unchanged colour returns early, so repeated calls neither rebuild the pixmap nor trigger
    // a repaint.
    if (label->property("dsSymbolColor").value<QColor>() == color) {
        return;
    }
    label->setProperty("dsSymbolColor", color);
    label->setPixmap(pixmap(label->property("dsSymbol").toString(), color, label->property("dsSymbolSize").toInt(),
        label->devicePixelRatioF()));
}
