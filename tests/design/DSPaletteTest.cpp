// On a desktop whose platform theme hands Qt palettes of its own for each kind of widget (qt6ct, dark), a window
// given the design's palette keeps it for every widget made inside it later, the kit's labels keep the design's
// colours wherever they are placed, and an application that made the design's palette its own keeps it when the
// theme's style sheets cut the windows' palettes off and when its settings are saved while the window is open:
// checked by this test program started on that desktop.

#include "design/DSPalette.h"

#include "design/DSLabel.h"
#include "design/DSViewKit.h"
#include "support/Qt6ctDarkDesktop.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QPalette::ColorRole roles[]
    = { QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text, QPalette::Button, QPalette::ButtonText,
          QPalette::PlaceholderText, QPalette::Highlight, QPalette::HighlightedText, QPalette::Link };

// Every role in every colour group as `expected` has it, but those of `own`, the widget's colours.
void expectPalette(QWidget *widget, const QPalette &expected, const QList<QPalette::ColorRole> &own = {})
{
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        for (const QPalette::ColorRole role : roles) {
            if (!own.contains(role)) {
                EXPECT_EQ(widget->palette().color(group, role), expected.color(group, role))
                    << widget->metaObject()->className() << " group " << group << " role " << role;
            }
        }
    }
}

} // namespace

TEST(DSPaletteTest, WidgetsMadeAfterTheWindowKeepTheDesignsColoursUnderAThemeOfTheirOwn)
{
    if (!Qt6ctDarkDesktop::isActive()) {
        Qt6ctDarkDesktop qt6ct;
        ASSERT_TRUE(qt6ct.isValid()) << "qt6ct is not installed";
        EXPECT_TRUE(qt6ct.runTests(QStringLiteral("DSPaletteTest.WidgetsMadeAfter*")));
        return;
    }
    // The theme is really there: it gives labels, fields and buttons dark palettes.
    ASSERT_LT(QApplication::palette("QLineEdit").color(QPalette::Base).lightness(), 128);

    const QPalette design = DSPalette::light();
    QWidget window;
    DSPalette::applyTo(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Made with the window"), &window));
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Later, as a questionnaire step or a signed-in home adds its widgets: inside a page built on its own and then
    // placed, and straight into the window.
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    auto *label = new QLabel(QStringLiteral("Made later"), page);
    auto *field = new QLineEdit(page);
    field->setText(QStringLiteral("Ada"));
    pageLayout->addWidget(label);
    pageLayout->addWidget(field);
    layout->addWidget(page);
    auto *button = new QPushButton(QStringLiteral("Continue"), &window);
    layout->addWidget(button);
    QTest::qWait(50);

    for (QWidget *widget : std::initializer_list<QWidget *> { label, field, button }) {
        expectPalette(widget, design);
    }
    // What a person sees in the field: dark text on its light surface.
    const QImage picture = field->grab().toImage();
    const QColor surface = picture.pixelColor(picture.width() - 10, picture.height() / 2);
    EXPECT_GT(surface.lightness(), 200) << surface.name().toStdString();
}

TEST(DSPaletteTest, TheKitsLabelsBringTheDesignsColoursWhereverTheyArePlaced)
{
    if (!Qt6ctDarkDesktop::isActive()) {
        Qt6ctDarkDesktop qt6ct;
        ASSERT_TRUE(qt6ct.isValid()) << "qt6ct is not installed";
        EXPECT_TRUE(qt6ct.runTests(QStringLiteral("DSPaletteTest.TheKits*")));
        return;
    }
    // A page on its own, not (yet) in a window of the design: what it hands down is the theme's.
    QWidget page;
    const QColor text = QColor(0x10, 0x32, 0x4B);
    auto *label = new DSLabel(QStringLiteral("label"), 13, QFont::Normal, text, &page);
    auto *plain = new QLabel(QStringLiteral("plain"), &page);
    DSViewKit::setLabelColor(plain, text);
    for (QLabel *each : { static_cast<QLabel *>(label), plain }) {
        expectPalette(each, DSPalette::light(), { QPalette::WindowText, QPalette::Text, QPalette::ButtonText });
        EXPECT_EQ(each->palette().color(QPalette::WindowText), text);
    }
}

TEST(DSPaletteTest, TheApplicationsPaletteHoldsAgainstTheThemesStyleSheetsAndLaterSettings)
{
    if (!Qt6ctDarkDesktop::isActive()) {
        Qt6ctDarkDesktop qt6ct(true);
        ASSERT_TRUE(qt6ct.isValid()) << "qt6ct is not installed";
        EXPECT_TRUE(qt6ct.runTests(QStringLiteral("DSPaletteTest.TheApplicationsPalette*")));
        return;
    }
    // As the application starts: before the event loop first turns, when the theme applies its settings.
    DSPalette::applyToApplication();
    const QPalette design = DSPalette::light();
    QWidget window;
    DSPalette::applyTo(&window);
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("Plain"), &window);
    auto *field = new QLineEdit(QStringLiteral("Ada"), &window);
    layout->addWidget(label);
    layout->addWidget(field);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    // The theme's style sheets are in force: every widget is styled by them.
    ASSERT_TRUE(label->testAttribute(Qt::WA_StyleSheet));

    const auto expectDesign = [&](const char *when) {
        SCOPED_TRACE(when);
        expectPalette(label, design);
        expectPalette(field, design);
        const QImage picture = field->grab().toImage();
        const QColor surface = picture.pixelColor(picture.width() - 10, picture.height() / 2);
        EXPECT_GT(surface.lightness(), 200) << surface.name().toStdString();
    };
    expectDesign("at start");

    // The user saves qt6ct's settings: it reads them again three seconds after its folder changes.
    ASSERT_TRUE(Qt6ctDarkDesktop::writeConfiguration(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/qt6ct"), true));
    QTest::qWait(4500);
    expectDesign("after the theme's settings were saved");
}
