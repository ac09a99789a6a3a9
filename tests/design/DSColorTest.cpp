/*
 * Tests the kit's colour helpers by calling them directly: reading hex text however loosely it is
 * written, lightening toward white, building a shared named colour once even when several threads
 * first ask for it together, and checking that each text colour keeps a contrast ratio of at least
 * 4.5 on every surface it is drawn on.
 */
#include "design/DSColor.h"

#include "support/TextContrast.h"

#include <QtConcurrent>

#include <gtest/gtest.h>

TEST(DSColorTest, HexTextIsReadAsTheScannerReadsIt)
{
    struct Case {
        const char *text;
        int red, green, blue;
    };
    // Every result must be opaque; for "ABC", 0xABC becomes 0x000ABC, so red is 0, green 0x0A = 10
    // and blue 0xBC = 188, while "12g456" stops at the g, leaving 0x12 in blue.
    const std::vector<Case> cases {
        { "#2563eb", 0x25, 0x63, 0xeb },
        { "2563eb", 0x25, 0x63, 0xeb },
        { "#2563EB", 0x25, 0x63, 0xeb },
        { " \n#2563eb\t\n", 0x25, 0x63, 0xeb },
        { "##25#63eb", 0x25, 0x63, 0xeb }, // every "#" goes
        { "ABC", 0, 10, 188 }, // no short form
        { "#FF2563eb", 0x25, 0x63, 0xeb }, // only the last six digits count
        { "#2563ebzz99", 0x25, 0x63, 0xeb }, // reading stops at the first non-digit
        { "12g456", 0, 0, 0x12 },
        { "0x2563eb", 0x25, 0x63, 0xeb },
        { "# 2563eb", 0x25, 0x63, 0xeb },
        { "", 0, 0, 0 },
        { "#", 0, 0, 0 },
        { "not a colour", 0, 0, 0 },
    };
    for (const Case &c : cases) {
        const QColor color = Color::fromHex(QString::fromUtf8(c.text));
        EXPECT_EQ(color, QColor(c.red, c.green, c.blue)) << c.text;
        EXPECT_EQ(color.alpha(), 255) << c.text;
    }
}

TEST(DSColorTest, LighteningMovesTowardWhiteAndDropsOpacity)
{
    const QColor hover = Color::fromHex(u"#0E9DEE");
    const QColor pressed = Color::lightened(hover, 0.12);
    // For red, 14/255 ≈ 0.0549 plus (1 - 0.0549) × 0.12 ≈ 0.1134 gives about 0.168: each channel
    // moves that fraction of the way toward 1.
    EXPECT_NEAR(pressed.redF(), 0x0E / 255.0 + (1 - 0x0E / 255.0) * 0.12, 1e-4);
    EXPECT_NEAR(pressed.blueF(), 0xEE / 255.0 + (1 - 0xEE / 255.0) * 0.12, 1e-4);
    EXPECT_EQ(Color::lightened(hover, 0), hover);
    EXPECT_EQ(Color::lightened(hover, 1), QColor(Qt::white));
    // Lightening always gives full opacity, even for an input with alpha 10.
    EXPECT_EQ(Color::lightened(QColor(0, 0, 0, 10), 0.5).alpha(), 255);
    const QColor hsv = QColor::fromHsv(0, 0, 0);
    // An HSV input must lighten to the same colour as its RGB equivalent.
    EXPECT_EQ(Color::lightened(hsv, 0.5).toRgb(), Color::lightened(QColor(Qt::black), 0.5));
}

TEST(DSColorTest, AColourFirstUsedFromSeveralThreadsAtOnceIsBuiltOnce)
{
    const QList<const QColor *> seen
        = QtConcurrent::blockingMapped(QList<int>(16, 0), [](int) { return &DSColor::lightAccentText(); });
    for (const QColor *color : seen) {
        EXPECT_EQ(color, &DSColor::lightAccentText());
    }
}

TEST(DSColorTest, TextColoursReadOnEverySurfaceOfTheKit)
{
    struct Case {
        const char *name;
        // Holding a reference works because the DSColor functions return references to lasting
        // objects, as the address comparison above relies on.
        const QColor &text;
        QList<QColor> surfaces;
    };
    const QList<QColor> surfaces { DSColor::lightBackground(), DSColor::lightSurface(), DSColor::lightSurfacePressed(),
        DSColor::lightSurfaceHover() };
    // The accent's tint under a selected item (the sidebar's, a chosen tile's) too.
    const QList<QColor> tinted
        = surfaces + QList<QColor> { Color::mixed(DSColor::lightBackground(), DSColor::lightAccent(), 0.18) };
    const Case cases[] = {
        { "primary", DSColor::lightTextPrimary(), tinted },
        { "secondary", DSColor::lightTextSecondary(), surfaces },
        { "muted", DSColor::lightTextMuted(), surfaces },
        { "accent as text", DSColor::lightAccentText(), tinted },
        { "warning", DSColor::warningAmberText(), surfaces },
        { "white on the primary button", DSColor::lightPrimaryButtonText(),
            { DSColor::lightPrimaryButtonBackground(), DSColor::lightPrimaryButtonHover() } },
    };
    for (const Case &c : cases) {
        for (const QColor &surface : c.surfaces) {
            // rgb() drops the alpha, so each ratio is computed on opaque colours.
            EXPECT_GE(TextContrast::ratio(c.text.rgb(), surface.rgb()), 4.5)
                << c.name << " on " << surface.name().toStdString();
        }
    }
}
