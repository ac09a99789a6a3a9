// The letters of every window state the gallery pictures, in both languages: each label's box holds its lines whole,
// the accents of its capitals included ("PASO 4 DE 7 · CÓMO FUNCIONA", "SEÑALES"). A label draws only inside its box,
// so an accent that reaches above it is cut off. Each label is measured where it lays out its first line, against the
// tallest accented capitals of its font, whatever its text says now: any of them may come with the other language or
// a name.

#include "Gallery.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

const QString accentedCapitals = QStringLiteral("ÁÉÍÓÚÜÑ");

bool hasWords(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Where `label` draws its text, as the label lays it out: the rows of its first line's tallest accented capitals and
// of its last line's descent, in the label's own pixels.
struct Letters {
    qreal top = 0;
    qreal bottom = 0;
};

Letters lettersOf(const QLabel *label)
{
    const QFontMetricsF metrics(label->font());
    const int margin = label->margin();
    const QRectF room = QRectF(label->contentsRect()).adjusted(margin, margin, -margin, -margin);
    const int alignment = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    const int flags = alignment | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRectF block = metrics.boundingRect(room, flags, label->text());
    const qreal baseline = block.top() + metrics.ascent();
    return { baseline + metrics.tightBoundingRect(accentedCapitals).top(), block.bottom() };
}

QString placeOf(const QWidget *widget, const QWidget *frame)
{
    QStringList names;
    for (const QWidget *w = widget; w && w != frame; w = w->parentWidget()) {
        names.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    }
    return names.join(u'/');
}

// Every label of `frame` whose box cuts its letters, one line each.
QStringList cutLettersIn(QWidget *frame, const QString &name)
{
    QStringList cut;
    for (QLabel *label : frame->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(frame) || label->size().isEmpty() || !hasWords(label->text())) {
            continue;
        }
        const Letters letters = lettersOf(label);
        // A part of a pixel is the glyph's antialiased edge, drawn where it falls.
        if (letters.top < -0.5 || letters.bottom > label->height() + 0.5) {
            cut << QStringLiteral("%1: %2 \"%3\" (%4 px) in a box %5 high: letters from %6 to %7")
                       .arg(name, placeOf(label, frame), label->text().left(40))
                       .arg(label->font().pixelSize())
                       .arg(label->height())
                       .arg(letters.top, 0, 'f', 1)
                       .arg(letters.bottom, 0, 'f', 1);
        }
    }
    return cut;
}

} // namespace

class GalleryLettersTest : public testing::TestWithParam<Gallery::Screen>
{
};

TEST_P(GalleryLettersTest, EveryLabelsBoxHoldsItsLettersWithTheAccentsOfItsCapitals)
{
    const Gallery::Screen &screen = GetParam();
    // Its request is held unanswered past the picture, and its task outlives a program that runs only this state.
    if (screen.state.contains(QLatin1String("sending"))) {
        GTEST_SKIP() << "its texts are those of the filled form";
    }
    QStringList cut;
    for (const auto &[language, code] : Gallery::languages) {
        const QString name = QStringLiteral("%1-%2-%3").arg(screen.screen, screen.state, code);
        const bool shown = Gallery::visit(screen, language, [&](QWidget *frame) { cut << cutLettersIn(frame, name); });
        EXPECT_TRUE(shown) << name.toStdString();
    }
    EXPECT_TRUE(cut.isEmpty()) << cut.size() << " cut:\n" << cut.join(u'\n').toStdString();
}

// The states of the plain desktop: the dark ones change colours, not letters.
INSTANTIATE_TEST_SUITE_P(Gallery, GalleryLettersTest, testing::ValuesIn([] {
    QList<Gallery::Screen> plain;
    for (const Gallery::Screen &screen : Gallery::screens()) {
        if (!screen.darkDesktop && !screen.qt6ctDarkDesktop) {
            plain.append(screen);
        }
    }
    return plain;
}()),
    [](const testing::TestParamInfo<Gallery::Screen> &state) {
        QString name = state.param.screen + u'_' + state.param.state;
        name.replace(u'-', u'_');
        return name.toStdString();
    });
