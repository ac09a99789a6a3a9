// The three button styles of the design kit, driven through real DSButtons.

#include "design/DSButton.h"
#include "design/DSColor.h"
#include "design/DSLightIconButtonStyle.h"
#include "design/DSLightPrimaryButtonStyle.h"
#include "design/DSTextButtonStyle.h"
#include "design/DSTooltipBubble.h"
#include "support/VirtualScheduler.h"

#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Sends the enter or leave event synchronously, so the style's hover state has changed by the time
// the call returns; the enter event uses the local point (2, 2) and that same point mapped to
// global coordinates for both its window and screen positions.
void hover(QWidget *widget, bool entering)
{
    if (entering) {
        QEnterEvent enter(QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), widget->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

int overrideCursorDepth()
{
    // Pops every override cursor, counting, then pushes them back.
    QList<QCursor> stack;
    while (QGuiApplication::overrideCursor()) {
        // Prepending makes the list run from the bottom of the stack to the top, so the loop below
        // pushes the cursors back in their original order: with A under B, B is popped first
        // giving [B], then A giving [A, B], and A is pushed back before B.
        stack.prepend(*QGuiApplication::overrideCursor());
        QGuiApplication::restoreOverrideCursor();
    }
    for (const QCursor &cursor : std::as_const(stack)) {
        QGuiApplication::setOverrideCursor(cursor);
    }
    return int(stack.size());
}

bool overrideIsPointingHand()
{
    // The null check comes first because overrideCursor() returns no cursor when nothing has been
    // pushed.
    return QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::PointingHandCursor;
}

} // namespace

TEST(DSButtonStylesTest, PrimaryAppearanceFollowsPressAndHover)
{
    DSButton button(QStringLiteral("Continue"), std::make_unique<DSLightPrimaryButtonStyle>());
    auto &style = static_cast<DSLightPrimaryButtonStyle &>(button.buttonStyle());
    // The pressed fill is built from the hover colour, not the resting background, so pressing
    // reads as a lighter hover.
    const QColor pressedFill = Color::lightened(DSColor::lightPrimaryButtonHover(), 0.12);

    auto resting = style.appearance(false);
    EXPECT_EQ(resting.fill, DSColor::lightPrimaryButtonBackground());
    EXPECT_EQ(resting.scale, 1.0);
    EXPECT_EQ(resting.glowOpacity, 0.0);
    EXPECT_EQ(resting.glowRadius, 0.0);
    EXPECT_EQ(style.appearance(true).fill, pressedFill);
    EXPECT_EQ(style.appearance(true).scale, 0.97);

    // A single enter event, with no time advanced, must switch on all four hover flags together.
    hover(&button, true);
    EXPECT_TRUE(
        style.isHovered() && style.isHoverScaleExpanded() && style.isHoverGlowActive() && style.isGlowBreathingIn());
    const auto hovered = style.appearance(false);
    EXPECT_EQ(hovered.fill, DSColor::lightPrimaryButtonHover());
    EXPECT_EQ(hovered.scale, 1.03);
    EXPECT_EQ(hovered.glowColor, DSColor::lightPrimaryButtonBackground());
    EXPECT_EQ(hovered.glowOpacity, 0.12);
    EXPECT_EQ(hovered.glowRadius, 14);
    // Pressing wins over hovering.
    EXPECT_EQ(style.appearance(true).fill, pressedFill);
    EXPECT_EQ(style.appearance(true).scale, 0.97);

    // Leaving must clear every flag and drop the glow back to zero opacity.
    hover(&button, false);
    EXPECT_FALSE(
        style.isHovered() || style.isHoverScaleExpanded() || style.isHoverGlowActive() || style.isGlowBreathingIn());
    EXPECT_EQ(style.appearance(false).glowOpacity, 0.0);
}

TEST(DSButtonStylesTest, PointerStylesPushAndPopExactlyOneHand)
{
    // An override cursor left over from an earlier test would offset every depth counted below, so
    // the test stops here instead.
    ASSERT_EQ(overrideCursorDepth(), 0);
    for (bool primary : { true, false }) {
        std::unique_ptr<DSButtonStyle> style;
        if (primary) {
            // The true argument selects the full-width primary style; here it stands for a style
            // that shows a pointing hand on hover.
            style = std::make_unique<DSLightPrimaryButtonStyle>(true);
        } else {
            style = std::make_unique<DSTextButtonStyle>(13);
        }
        auto button = std::make_unique<DSButton>(QStringLiteral("Skip"), std::move(style));
        hover(button.get(), true);
        // A second enter without a leave must not push a second hand, so the style has to remember
        // whether it already pushed one.
        hover(button.get(), true);
        // Streaming `primary` labels a failure with the style that caused it.
        EXPECT_EQ(overrideCursorDepth(), 1) << primary;
        EXPECT_TRUE(overrideIsPointingHand()) << primary;
        hover(button.get(), false);
        hover(button.get(), false);
        EXPECT_EQ(overrideCursorDepth(), 0) << primary;

        // A button that disappears under the pointer takes its hand with it.
        hover(button.get(), true);
        // The button is destroyed while hovered and never gets a leave event, so its destruction
        // alone must pop the hand.
        button.reset();
        EXPECT_EQ(overrideCursorDepth(), 0) << primary;
    }
}

TEST(DSButtonStylesTest, TextStyleLightensWhilePressedOrHovered)
{
    // The constructor argument 15 becomes the label's pixel size, checked below.
    DSButton button(QStringLiteral("Skip"), std::make_unique<DSTextButtonStyle>(15));
    auto &style = static_cast<DSTextButtonStyle &>(button.buttonStyle());
    EXPECT_EQ(style.labelColor(false), DSColor::neutralGrey());
    // The pressed state is passed in rather than produced by the mouse, so grey versus light grey
    // is tested without a real press.
    EXPECT_EQ(style.labelColor(true), DSColor::neutralLightGrey());
    hover(&button, true);
    EXPECT_EQ(style.labelColor(false), DSColor::neutralLightGrey());
    EXPECT_EQ(style.labelFont().pixelSize(), 15);
    EXPECT_EQ(style.labelFont().weight(), QFont::Medium);
    // Leaving pops the hand this hover pushed, so the cursor stack is back at depth 0 for later
    // tests.
    hover(&button, false);
}

TEST(DSButtonStylesTest, FullWidthPrimaryStretchesAndFixedOneKeepsItsWidth)
{
    DSButton fixed(QStringLiteral("Go"), std::make_unique<DSLightPrimaryButtonStyle>(false));
    DSButton wide(QStringLiteral("Go"), std::make_unique<DSLightPrimaryButtonStyle>(true));
    // The bool argument chooses full width: Fixed for false, Expanding for true.
    EXPECT_EQ(fixed.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(wide.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // The fixed button's hint includes side padding, so it comes out wider than the full-width one
    // with the same label.
    EXPECT_GT(fixed.sizeHint().width(), wide.sizeHint().width()) << "side padding only when not full width";
    EXPECT_EQ(fixed.sizeHint().height(), wide.sizeHint().height());
}

// `scheduler` is declared before `window`, so the window and the buttons it owns are destroyed
// first, while the scheduler their styles were handed still exists.
class DSLightIconButtonStyleTest : public ::testing::Test
{
protected:
    // Each button is a child of `window`, so any not deleted by the test is freed with it; the
    // move to (100, 200) keeps the geometry away from the origin, so placement checks really test
    // offsets from the button.
    DSButton *makeButton(std::optional<QString> tooltip, Qt::Alignment alignment = Qt::AlignLeading)
    {
        auto *button = new DSButton(
            QStringLiteral("‹"), std::make_unique<DSLightIconButtonStyle>(28, tooltip, alignment, scheduler), &window);
        button->move(100, 200);
        return button;
    }
    // The cast holds only for buttons made by makeButton, whose style is always the icon style.
    static DSLightIconButtonStyle &styleOf(DSButton *button)
    {
        return static_cast<DSLightIconButtonStyle &>(button->buttonStyle());
    }

    VirtualScheduler scheduler;
    QWidget window;
};

TEST_F(DSLightIconButtonStyleTest, AppearanceAndCircularHitArea)
{
    DSButton *button = makeButton(QStringLiteral("Back"));
    DSLightIconButtonStyle &style = styleOf(button);
    EXPECT_EQ(button->sizeHint(), QSize(28, 28));
    // This is the widget's own cursor, unlike the override cursor the primary and text styles
    // push.
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);

    struct Case {
        bool hovered, pressed;
        QColor glyph, background, ring;
        qreal scale;
    };
    const std::vector<Case> cases {
        { .hovered = false,
            .pressed = false,
            .glyph = DSColor::lightTextSecondary(),
            .background = DSColor::lightSurface(),
            .ring = DSColor::lightBorder(),
            .scale = 1.0 },
        { .hovered = true,
            .pressed = false,
            .glyph = DSColor::lightTextPrimary(),
            .background = DSColor::lightSurfaceHover(),
            .ring = DSColor::lightBorderHover(),
            .scale = 1.0 },
        { .hovered = false,
            .pressed = true,
            .glyph = DSColor::lightTextPrimary(),
            .background = DSColor::lightSurfacePressed(),
            .ring = DSColor::lightBorderHover(),
            .scale = 0.93 },
        { .hovered = true,
            .pressed = true,
            .glyph = DSColor::lightTextPrimary(),
            .background = DSColor::lightSurfacePressed(),
            .ring = DSColor::lightBorderHover(),
            .scale = 0.93 },
    };
    // Hover comes from events, while pressed is only the argument, so pressed cases need no mouse;
    // the table shows pressing wins and only pressing changes the scale, to 0.93.
    for (const Case &c : cases) {
        hover(button, c.hovered);
        const auto a = style.appearance(c.pressed);
        EXPECT_EQ(a.glyph, c.glyph);
        EXPECT_EQ(a.background, c.background);
        EXPECT_EQ(a.ring, c.ring);
        EXPECT_EQ(a.scale, c.scale);
    }
    hover(button, false);

    // At 28 by 28 the hit circle has radius 14 around (14, 14); the corner (1, 1) lies about 18.4
    // from the centre (13 in each direction), outside it.
    button->resize(28, 28);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1)); // corner of the square, outside the circle
    EXPECT_EQ(clicks.size(), 0);
    // The centre point lies at distance 0, inside the circle, so this click counts.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(14, 14));
    EXPECT_EQ(clicks.size(), 1);
}

TEST_F(DSLightIconButtonStyleTest, TooltipWaitsForTheCursorToRest)
{
    DSButton *button = makeButton(QStringLiteral("Back"));
    DSLightIconButtonStyle &style = styleOf(button);

    hover(button, true);
    // 599 ms followed by a leave and then 5 s with nothing shown proves that leaving cancels the
    // pending show.
    scheduler.advance(599ms);
    hover(button, false);
    scheduler.advance(5s);
    EXPECT_FALSE(style.isTooltipVisible()) << "a quick pass shows nothing";
    EXPECT_EQ(style.tooltipBubble(), nullptr);

    hover(button, true);
    // Exactly 600 ms of rest is enough to show the bubble.
    scheduler.advance(600ms);
    EXPECT_TRUE(style.isTooltipVisible());
    ASSERT_NE(style.tooltipBubble(), nullptr);
    EXPECT_EQ(style.tooltipBubble()->text(), QStringLiteral("Back"));
    // With this attribute set, mouse events pass through the bubble to whatever lies beneath it.
    EXPECT_TRUE(style.tooltipBubble()->testAttribute(Qt::WA_TransparentForMouseEvents));

    hover(button, false);
    EXPECT_FALSE(style.isTooltipVisible());
    EXPECT_EQ(style.tooltipBubble(), nullptr);
}

TEST_F(DSLightIconButtonStyleTest, NoTooltipTextNoBubble)
{
    for (const std::optional<QString> &text : { std::optional<QString>(), std::optional<QString>(QString()) }) {
        DSButton *button = makeButton(text);
        hover(button, true);
        scheduler.advance(1s);
        // With no text, or empty text, the visible flag still turns on after the delay while no
        // bubble is ever made, so the flag follows the timer, not the bubble.
        EXPECT_TRUE(styleOf(button).isTooltipVisible());
        EXPECT_EQ(styleOf(button).tooltipBubble(), nullptr);
        hover(button, false);
        // Deleting each button keeps the next loop pass working on a fresh button.
        delete button;
    }
}

TEST_F(DSLightIconButtonStyleTest, BubbleFloatsAboveTheButtonAtItsAlignment)
{
    // With the direction fixed, leading means the left edge and trailing the right.
    window.setLayoutDirection(Qt::LeftToRight);
    struct Case {
        Qt::Alignment alignment;
        const char *edge;
    };
    for (const Case &c : std::vector<Case> {
             { Qt::AlignLeading, "left" }, { Qt::AlignTrailing, "right" }, { Qt::AlignHCenter, "centre" } }) {
        DSButton *button = makeButton(QStringLiteral("Close the window"), c.alignment);
        button->resize(28, 28);
        hover(button, true);
        scheduler.advance(600ms);
        DSTooltipBubble *bubble = styleOf(button).tooltipBubble();
        ASSERT_NE(bubble, nullptr) << c.edge;
        // The bubble's rectangle is in its own coordinates; moving it by the bubble's position
        // places it in the same frame as the button's geometry.
        const QRect shown = bubble->bubbleRect().translated(bubble->pos());
        const QRect target = button->geometry();
        // Centred on the button's middle line, then lifted by half the button and 20 more.
        EXPECT_NEAR(shown.center().y(), target.center().y() - 14 - 20, 1) << c.edge;
        if (QByteArray(c.edge) == "left") {
            EXPECT_EQ(shown.left(), target.left());
        } else if (QByteArray(c.edge) == "right") {
            EXPECT_EQ(shown.right(), target.right());
        } else {
            EXPECT_NEAR(shown.center().x(), target.center().x(), 1);
        }
        hover(button, false);
        delete button;
    }
}

TEST(DSButtonStylesTest, ButtonsPaintTheirRestingColours)
{
    VirtualScheduler scheduler;
    QWidget window;
    // A black background makes any pixel the buttons fail to paint stand out from the colours
    // expected.
    window.setStyleSheet(QStringLiteral("background: #000000"));
    auto *primary = new DSButton(QStringLiteral("Start"), std::make_unique<DSLightPrimaryButtonStyle>(), &window);
    auto *icon = new DSButton(QStringLiteral("x"),
        std::make_unique<DSLightIconButtonStyle>(28, QStringLiteral("Close"), Qt::AlignTrailing, scheduler), &window);
    auto *text = new DSButton(QStringLiteral("Skip"), std::make_unique<DSTextButtonStyle>(13), &window);
    for (QWidget *button :
        { static_cast<QWidget *>(primary), static_cast<QWidget *>(icon), static_cast<QWidget *>(text) }) {
        button->resize(button->sizeHint());
    }

    const QImage capsule = primary->grab().toImage();
    const int middle = capsule.height() / 2;
    // x is half the height, the centre of the capsule's rounded left end, so y 8 lies well inside
    // the fill.
    EXPECT_EQ(QColor(capsule.pixel(middle, 8)), DSColor::lightPrimaryButtonBackground());
    const QImage circle = icon->grab().toImage();
    // The point (14, 4) is 10 from the circle's centre, inside its radius of 14.
    EXPECT_EQ(QColor(circle.pixel(circle.width() / 2, 4)), DSColor::lightSurface());
    // The text style draws no fill, so only a successful grab is checked.
    EXPECT_FALSE(text->grab().toImage().isNull());

    // Hovered and pressed states paint too (glow effect, tinted glyph, bubble).
    for (DSButton *button : { primary, icon, text }) {
        hover(button, true);
        button->setDown(true);
        // Emitting pressed by hand reaches any part of the style connected to the signal without a
        // real mouse press.
        Q_EMIT button->pressed();
        EXPECT_FALSE(button->grab().isNull());
    }
    // One second passes the icon's 600 ms delay, so the window grab includes the tooltip bubble.
    scheduler.advance(1s);
    EXPECT_FALSE(window.grab().isNull());
    // Leaving undoes every hover, removing the bubble and the pointer hands before the window is
    // destroyed.
    for (DSButton *button : { primary, icon, text }) {
        hover(button, false);
    }
}
