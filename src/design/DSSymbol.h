#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

// The design kit's symbols: the one table from a symbol name ("house", "gearshape", "info.circle") to its artwork
// in the bundled bootstrap-icons resource, and their drawing in one colour at a given size.
class DSSymbol
{
public:
    DSSymbol() = delete;

    // The resource path (":/icons/house.svg") of a symbol; none when the table does not know the name.
    static std::optional<QString> resourcePath(const QString &symbolName);
    // Every name of the table.
    static QStringList symbolNames();

    // The symbol drawn `pixelSize` high (keeping its aspect), every painted pixel in `color` (an invalid colour keeps
    // the artwork's own colours); a null pixmap for an unknown name.
    static QPixmap pixmap(const QString &symbolName, const QColor &color, int pixelSize, qreal devicePixelRatio);
    // The same for any SVG file or resource.
    static QPixmap renderSvg(const QString &path, const QColor &color, int pixelSize, qreal devicePixelRatio);

    // A label showing the symbol centred in a box of `boxSize`; setColor() re-tints it in place.
    static QLabel *label(QWidget *parent, const QString &symbolName, const QColor &color, int pixelSize, QSize boxSize);
    static void setColor(QLabel *label, const QColor &color);
};
