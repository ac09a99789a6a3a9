/*
 * Builds plain-text labels and small view helpers, and keeps labels' top margins large enough for
 * accented capitals. accentRoom() measures, once per font key, how far such capitals rise above
 * the ascent. holdAccents() applies that as a minimum top margin and installs one shared event
 * filter that reapplies it on font or contents-rect changes. The setters compare with the current
 * state first and touch the widget only when it differs.
 */
#include "design/DSViewKit.h"

#include "design/DSPalette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

// Gives a label's top margin the room its font's accented capitals need, again whenever its font or its margins
// change.
class AccentRoomFilter final : public QObject
{
public:
    static AccentRoomFilter &shared()
    {
        // One filter object serves every label and is owned by none of them.
        static AccentRoomFilter filter;
        return filter;
    }

    static void apply(QLabel *label)
    {
        const int room = DSViewKit::accentRoom(label->font());
        const QMargins margins = label->contentsMargins();
        // Only ever raises the top margin; a larger one already set is kept. Setting it raises
        // ContentsRectChange, which re-enters apply(), but the margin then meets the room and
        // nothing more happens.
        if (margins.top() < room) {
            label->setContentsMargins(margins.left(), room, margins.right(), margins.bottom());
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange) {
            if (auto *label = qobject_cast<QLabel *>(watched)) {
                apply(label);
            }
        }
        // Returning false lets the label handle the event as usual.
        return false;
    }
};

} // namespace

namespace DSViewKit {

QLabel *label(QWidget *parent, const QString &objectName, int pixelSize, QFont::Weight weight, const QColor &color)
{
    auto *result = new QLabel(parent);
    result->setObjectName(objectName);
    result->setTextFormat(Qt::PlainText);
    QFont font = result->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    result->setFont(font);
    setLabelColor(result, color);
    holdAccents(result);
    return result;
}

void holdAccents(QLabel *label)
{
    AccentRoomFilter::apply(label);
    label->installEventFilter(&AccentRoomFilter::shared());
}

int accentRoom(const QFont &font)
{
    // Asked at every layout of a label: measured once per font.
    static QHash<QString, int> rooms;
    // The font key covers family, size, weight and other attributes, so equal fonts share one
    // measurement.
    const QString key = font.key();
    if (const auto known = rooms.constFind(key); known != rooms.cend()) {
        return *known;
    }
    const QFontMetricsF metrics(font);
    const qreal top = -metrics.tightBoundingRect(QStringLiteral("ÁÉÍÓÚÜÑ")).top();
    // Example: if the accented capitals rise 13.2 pixels above the baseline and the ascent is 11,
    // the room is ceil(2.2) = 3; fonts whose accents fit inside the ascent give 0.
    const int room = std::max(0, int(std::ceil(top - metrics.ascent())));
    rooms.insert(key, room);
    return room;
}

QColor withOpacity(const QColor &color, qreal opacity)
{
    QColor result = color;
    // Multiplies the existing alpha: a half-transparent colour at opacity 0.5 ends at a quarter.
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

QWidget *gap(QWidget *parent, int height)
{
    auto *space = new QWidget(parent);
    space->setFixedHeight(height);
    return space;
}

void setText(QLabel *label, const QString &text)
{
    if (label->text() != text) {
        label->setText(text);
    }
}

void setShown(QWidget *widget, bool shown)
{
    // isHidden() equal to `shown` means the widget is in the opposite state, so only then is it
    // changed.
    if (widget->isHidden() == shown) {
        widget->setVisible(shown);
    }
}

void setLabelColor(QLabel *label, const QColor &color)
{
    const QVariant current = label->property("dsColor");
    // A label without the property always gets its palette set.
    if (current.isValid() && current.value<QColor>() == color) {
        return;
    }
    label->setProperty("dsColor", color);
    // Inside a button a label draws with the button's text role.
    label->setPalette(DSPalette::lightWith(
        { { QPalette::WindowText, color }, { QPalette::Text, color }, { QPalette::ButtonText, color } }));
}

} // namespace DSViewKit
