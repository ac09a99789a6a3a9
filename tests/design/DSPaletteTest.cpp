// On a desktop whose platform theme hands Qt palettes of its own for each kind of widget (qt6ct, dark), a window
// given the design's palette keeps it for every widget made inside it later, the kit's labels bring the design's
// colours wherever they are made and placed, and an application that made the design's palette its own keeps it when
// the theme's style sheets cut the windows' palettes off and when its settings are saved while the window is open:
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

// Counts the theme changes `widget` is told of.
struct ThemeChanges : QObject {
    explicit ThemeChanges(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        seen += event->type() == QEvent::ThemeChange ? 1 : 0;
        return false;
    }
    int seen = 0;
};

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
    window.resize(300, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Later, as a questionnaire step or a signed-in home adds its widgets: a page built on its own, which is not (yet)
    // in a window of the design and so hands down the theme's colours, and widgets made straight into the window.
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    const QColor text = QColor(0x10, 0x32, 0x4B);
    auto *kitLabel = new DSLabel(QStringLiteral("label"), 13, QFont::Normal, text, page);
    auto *colouredLabel = new QLabel(QStringLiteral("coloured"), page);
    DSViewKit::setLabelColor(colouredLabel, text);
    auto *label = new QLabel(QStringLiteral("Made later"), page);
    auto *field = new QLineEdit(page);
    field->setText(QStringLiteral("Ada"));
    for (QWidget *widget : std::initializer_list<QWidget *> { kitLabel, colouredLabel, label, field }) {
        pageLayout->addWidget(widget);
    }
    // The kit's labels bring the design's colours with them, whatever the page around them hands down.
    const QList<QPalette::ColorRole> labelsOwn { QPalette::WindowText, QPalette::Text, QPalette::ButtonText };
    for (QLabel *each : { static_cast<QLabel *>(kitLabel), colouredLabel }) {
        SCOPED_TRACE("on the page on its own");
        expectPalette(each, design, labelsOwn);
        EXPECT_EQ(each->palette().color(QPalette::WindowText), text);
    }

    layout->addWidget(page);
    auto *button = new QPushButton(QStringLiteral("Continue"), &window);
    layout->addWidget(button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isVisible() && field->width() > 20; }, 20000))
        << "the page is laid out in the window";
    for (QWidget *widget : std::initializer_list<QWidget *> { label, field, button }) {
        expectPalette(widget, design);
    }
    for (QLabel *each : { static_cast<QLabel *>(kitLabel), colouredLabel }) {
        SCOPED_TRACE("placed in the window");
        expectPalette(each, design, labelsOwn);
        EXPECT_EQ(each->palette().color(QPalette::WindowText), text);
    }
    // What a person sees in the field: dark text on its light surface.
    const QImage picture = field->grab().toImage();
    const QColor surface = picture.pixelColor(picture.width() - 10, picture.height() / 2);
    EXPECT_GT(surface.lightness(), 200) << surface.name().toStdString();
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
    // The theme's style sheets are in force: every widget is styled by them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->testAttribute(Qt::WA_StyleSheet); }, 20000));

    const auto expectDesign = [&](const char *when) {
        SCOPED_TRACE(when);
        expectPalette(label, design);
        expectPalette(field, design);
        const QImage picture = field->grab().toImage();
        const QColor surface = picture.pixelColor(picture.width() - 10, picture.height() / 2);
        EXPECT_GT(surface.lightness(), 200) << surface.name().toStdString();
    };
    expectDesign("at start");

    // The user saves qt6ct's settings: it reads them again three seconds after its folder changes, and tells every
    // widget that the theme changed once it has applied them.
    ThemeChanges reread(&window);
    ASSERT_TRUE(Qt6ctDarkDesktop::writeConfiguration(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/qt6ct"), true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reread.seen > 0; }, 20000)) << "the theme never read its settings again";
    QCoreApplication::sendPostedEvents();
    expectDesign("after the theme's settings were saved");
}
