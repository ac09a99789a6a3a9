// The texts of every window state the gallery pictures, read back from the picture against what is drawn behind
// them: body text at 4.5:1 at least, large or bold-and-large text and icons at 3:1, in both languages, on a light
// desktop, on a dark one and on the qt6ct dark desktop, without and with its style sheets (checked by this test
// program started on it).

#include "Gallery.h"
#include "design/DSScrollArea.h"
#include "support/Qt6ctDarkDesktop.h"
#include "support/TextContrast.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace {

// What a widget shows that a person reads, and the contrast it needs.
struct Reading {
    QString text; // empty for an icon
    qreal needed = 0;
};

// Large text: 24 px, or 18.7 px in a bold weight. Icons are read as large text is.
qreal neededFor(const QFont &font)
{
    const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
    const bool large = pixels >= 24 || (pixels >= 18.66 && font.weight() >= QFont::DemiBold);
    return large ? 3.0 : 4.5;
}

bool hasWords(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Null when `widget` shows nothing to read: no text, a picture rather than a glyph, a control that is disabled (and
// so exempt), or punctuation that only decorates.
std::optional<Reading> readingOf(QWidget *widget)
{
    if (!widget->isEnabled()) {
        return std::nullopt;
    }
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (hasWords(label->text())) {
            return Reading { label->text(), neededFor(label->font()) };
        }
        const QPixmap pixmap = label->pixmap();
        // Glyphs are small; larger pictures (the face) are illustrations.
        if (label->text().isEmpty() && !pixmap.isNull() && pixmap.deviceIndependentSize().width() <= 32) {
            return Reading { QString(), 3.0 };
        }
        return std::nullopt;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        const QString shown = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
        if (hasWords(shown) && edit->echoMode() == QLineEdit::Normal) {
            return Reading { shown, neededFor(edit->font()) };
        }
        return std::nullopt;
    }
    // Buttons that paint their own text (pills, segments); those with a label inside are read through the label.
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        if (hasWords(button->text()) && button->findChildren<QLabel *>().isEmpty()) {
            return Reading { button->text(), neededFor(button->font()) };
        }
    }
    return std::nullopt;
}

bool underAFade(QWidget *widget)
{
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<DSScrollArea *>(parent)) {
            const QRect inPort(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
            return !area->clearArea().contains(inPort);
        }
    }
    return false;
}

// Every faint text or icon of the picture of `frame`, one line each.
QStringList faintReadingsIn(QWidget *frame, const QString &name)
{
    const QImage image = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    QStringList faint;
    for (QWidget *widget : frame->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(frame) || widget->size().isEmpty()) {
            continue;
        }
        const std::optional<Reading> reading = readingOf(widget);
        // Only what is shown whole and clear of a page's fade: the rest is read once scrolled in.
        if (!reading || widget->visibleRegion().boundingRect() != widget->rect() || underAFade(widget)) {
            continue;
        }
        const QRect place(widget->mapTo(frame, QPoint(0, 0)), widget->size());
        const QRect pixels = QRect((place.topLeft() * ratio), (place.size() * ratio)).intersected(image.rect());
        if (pixels.isEmpty()) {
            continue;
        }
        const auto [background, ink] = TextContrast::backgroundAndInk(image, pixels);
        const qreal measured = TextContrast::ratio(background, ink);
        if (measured < reading->needed) {
            faint << QStringLiteral("%1: %2 \"%3\" %4:1 (needs %5:1), %6 on %7")
                         .arg(name,
                             widget->objectName().isEmpty() ? widget->parentWidget()->objectName() + u'/'
                                                            : widget->objectName(),
                             reading->text.isEmpty() ? QStringLiteral("icon") : reading->text)
                         .arg(measured, 0, 'f', 2)
                         .arg(reading->needed, 0, 'f', 1)
                         .arg(QColor(ink).name(), QColor(background).name());
        }
    }
    return faint;
}

} // namespace

// One test per state, so each stays short; the qt6ct dark desktop's states run in the program started on it.
class GalleryContrastTest : public testing::TestWithParam<Gallery::Screen>
{
};

TEST_P(GalleryContrastTest, EveryTextAndIconIsReadableInBothLanguages)
{
    const Gallery::Screen &screen = GetParam();
    if (!Gallery::isOfThisDesktop(screen)) {
        GTEST_SKIP() << "pictured on the other desktop";
    }
    // Its request is held unanswered past the picture, and its task outlives a program that runs only this state.
    if (screen.state.contains(QLatin1String("sending"))) {
        GTEST_SKIP() << "its texts are those of the filled form";
    }
    QStringList faint;
    for (const auto &[language, code] : Gallery::languages) {
        const QString name = QStringLiteral("%1-%2-%3").arg(screen.screen, screen.state, code);
        const bool shown
            = Gallery::visit(screen, language, [&](QWidget *frame) { faint << faintReadingsIn(frame, name); });
        EXPECT_TRUE(shown) << name.toStdString();
    }
    EXPECT_TRUE(faint.isEmpty()) << faint.size() << " faint:\n" << faint.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Gallery, GalleryContrastTest, testing::ValuesIn(Gallery::screens()),
    [](const testing::TestParamInfo<Gallery::Screen> &state) {
        QString name = state.param.screen + u'_' + state.param.state;
        name.replace(u'-', u'_');
        return name.toStdString();
    });

TEST(GalleryContrastOnQt6ctTest, TheStatesOfTheQt6ctDarkDesktopAreReadableToo)
{
    if (Qt6ctDarkDesktop::isActive()) {
        GTEST_SKIP() << "this is the run on that desktop";
    }
    Qt6ctDarkDesktop qt6ct;
    ASSERT_TRUE(qt6ct.isValid()) << "qt6ct is not installed";
    EXPECT_TRUE(qt6ct.runTests(QStringLiteral("Gallery/GalleryContrastTest.*qt6ct_dark")));
}

TEST(GalleryContrastOnQt6ctTest, TheStatesOfTheQt6ctDarkDesktopWithItsStyleSheetsAreReadableToo)
{
    if (Qt6ctDarkDesktop::isActive()) {
        GTEST_SKIP() << "this is the run on that desktop";
    }
    Qt6ctDarkDesktop qt6ct(true);
    ASSERT_TRUE(qt6ct.isValid()) << "qt6ct is not installed";
    EXPECT_TRUE(qt6ct.runTests(QStringLiteral("Gallery/GalleryContrastTest.*qt6ct_dark_style_sheets")));
}
