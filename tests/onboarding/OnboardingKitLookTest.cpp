// What a person sees of the kit's controls, read from grabbed pixels and laid-out geometry: the design's text
// colours inside cards, tiles and chips under the default and a dark application palette, capped labels that end in
// an ellipsis instead of being cut through, a whole channel title,
// and what the controls tell assistive technology.

#include "GrabbedInk.h"
#include "core/Scheduler.h"
#include "design/DSColor.h"
#include "design/DSLabel.h"
#include "onboarding/OnboardingCompactOptionTile.h"
#include "onboarding/OnboardingGoalChip.h"
#include "onboarding/OnboardingRecommendedSourcePill.h"
#include "onboarding/OnboardingSelectableCard.h"
#include "onboarding/OnboardingSelectionLook.h"
#include "onboarding/OnboardingSignalTile.h"
#include "support/DarkDesktop.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace GrabbedInk;

// A control alone in a window of the given width, laid out.
template<typename T> struct Hosted {
    // The window owns the layout and, once the layout adds the control, the control too, so
    // destroying a Hosted deletes its control.
    QWidget window;
    T *control;

    // The control is handed over to the window, and its pointer type drives class template
    // argument deduction, so Hosted card(320, new OnboardingSelectableCard(...)) becomes a
    // Hosted<OnboardingSelectableCard>.
    Hosted(int width, T *made)
        : control(made)
    {
        auto *layout = new QVBoxLayout(&window);
        // With no margins the control starts at the window's left edge and takes its full width,
        // so the width passed in is the width the control is laid out at.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(control);
        // The stretch takes up the rest of the 400-pixel height, so the control keeps the height
        // it asks for instead of being stretched.
        layout->addStretch(1);
        window.resize(width, 400);
        window.show();
        // Pending show and layout events are delivered and the layout is then forced to settle, so
        // geometry and grabs read straight after construction see final positions.
        QCoreApplication::processEvents();
        window.layout()->activate();
    }
};

} // namespace

// Both palettes expect the design's light text colours, so a control that took its text colour
// from a dark application palette would fail the dark rows.
TEST(OnboardingKitLookTest, TitlesKeepTheDesignsColoursInsideTheirButtonsUnderAnyPalette)
{
    const struct {
        const char *palette;
        bool dark;
        bool selected;
        QColor expected;
    } rows[] = {
        { "default", false, true, DSColor::lightAccentText() },
        { "default", false, false, DSColor::lightTextPrimary() },
        { "dark", true, true, DSColor::lightAccentText() },
        { "dark", true, false, DSColor::lightTextPrimary() },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.palette) + (row.selected ? " selected" : " not selected"));
        // Declared before the three hosted controls, the dark desktop is destroyed after them at
        // the end of the iteration, so the dark palette lasts for exactly that row's controls.
        std::optional<DarkDesktop> darkDesktop;
        if (row.dark) {
            darkDesktop.emplace();
        }
        Hosted card(320,
            new OnboardingSelectableCard(QStringLiteral("card"), QStringLiteral("calendar"), QStringLiteral("Calendar"),
                QStringLiteral("Meetings, commitments, and timing context."), true, Scheduler::system()));
        card.control->setSelected(row.selected);
        Hosted tile(200,
            new OnboardingCompactOptionTile(
                QStringLiteral("tile"), QStringLiteral("camera"), QStringLiteral("Instagram"), Scheduler::system()));
        tile.control->setSelected(row.selected);
        Hosted chip(200,
            new OnboardingGoalChip(QStringLiteral("chip"), QStringLiteral("bell"), QStringLiteral("Follow-ups"),
                QStringLiteral("Write your own goal."), Scheduler::system()));
        chip.control->setSelected(row.selected);

        // The background that ink is measured against is the selection look's fill for this row's
        // state, since a selected button is filled differently from an unselected one.
        const QColor fill = OnboardingSelectionLook::of(row.selected, false).fill;
        // The lambda looks up the named label, grabs the whole button and searches only the
        // label's geometry for the pixel that stands out most from the fill; a missing label
        // records a failure and yields an invalid colour.
        const auto titleInk = [&fill](QWidget *button, const QString &label) {
            auto *text = button->findChild<DSLabel *>(label);
            EXPECT_TRUE(text);
            return text ? inkIn(button->grab().toImage(), text->geometry(), fill) : QColor();
        };
        // The tolerance is a sum over three channels, so 24 allows, for example, 8 per channel of
        // drift from antialiasing or colour rounding.
        EXPECT_LE(distance(titleInk(card.control, QStringLiteral("card.title")), row.expected), 24);
        EXPECT_LE(distance(titleInk(tile.control, QStringLiteral("tile.title")), row.expected), 24);
        EXPECT_LE(distance(titleInk(chip.control, QStringLiteral("chip.title")), row.expected), 24);
        // The card's subtitle and the chip's rationale are the secondary text colour whatever the selection.
        EXPECT_LE(distance(titleInk(card.control, QStringLiteral("card.subtitle")), DSColor::lightTextSecondary()), 24);
        EXPECT_LE(
            distance(titleInk(chip.control, QStringLiteral("chip.rationale")), DSColor::lightTextSecondary()), 24);
    }
}

TEST(OnboardingKitLookTest, CappedLabelsShowTheirFirstLinesAndEndTheLastAllowedOneInAnEllipsis)
{
    const QString organisation = QStringLiteral("Brightwater Analytics");
    // The goal is far longer than two lines of a 170-pixel chip, so both its title and its
    // rationale must be capped.
    const QString longGoal = QStringLiteral("Keep Alexandra on top of the ") + organisation
        + QStringLiteral(" quarterly roadmap, reviews and follow-ups");
    Hosted chip(170,
        new OnboardingGoalChip(
            QStringLiteral("chip"), QStringLiteral("bell"), longGoal, longGoal, Scheduler::system()));
    Hosted signal(170,
        new OnboardingSignalTile({ QUuid::createUuid(), QStringLiteral("sparkles"), QStringLiteral("Account"),
            QStringLiteral("Pemo sees ") + organisation + QStringLiteral(" and ") + organisation
                + QStringLiteral(" Holdings as your main context, with Alexandra"),
            false }));
    // lines is each label's line cap and also the exact number of lines it must show: 2 for the
    // chip's title and rationale, 3 for the signal tile's value.
    const struct {
        QWidget *control;
        QString label;
        int lines;
    } rows[] = {
        { chip.control, QStringLiteral("chip.title"), 2 },
        { chip.control, QStringLiteral("chip.rationale"), 2 },
        { signal.control, QStringLiteral("onboarding.signalTile.value"), 3 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label.toStdString());
        auto *label = row.control->findChild<DSLabel *>(row.label);
        ASSERT_TRUE(label);
        // The label's text holds the shown lines joined by line breaks, while fullText keeps the
        // uncapped text, so the first shown line must be where the full text begins.
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), row.lines) << label->text().toStdString();
        // 0x2026 is the single-character horizontal ellipsis.
        EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << "the last allowed line is elided";
        EXPECT_TRUE(label->fullText().startsWith(lines.first())) << "the first line is the text's beginning";
        // Every shown line fits in the label's box: nothing is cut through the middle.
        const QFontMetricsF metrics(label->font());
        // n lines need n line heights and n − 1 leadings; with a height of 16 and a leading of 1,
        // two lines need at least 33 pixels.
        EXPECT_GE(label->height(), int(row.lines * metrics.height() + (row.lines - 1) * metrics.leading()));
        for (const QString &line : lines) {
            // The half pixel absorbs rounding between the fractional advance and the integer
            // contents width.
            EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width() + 0.5);
        }
        // The first line's ink starts at the top of the box.
        const QImage picture = row.control->grab().toImage();
        // firstInkRow counts a pixel as ink only beyond a summed channel distance of 120 from the
        // surface colour, so faint antialiasing at the edges does not count.
        const int top = firstInkRow(picture, label->geometry(), DSColor::lightSurface());
        EXPECT_GE(top, 0);
        // Ink must begin within half a line height of the label's top, so a first line pushed down
        // or clipped at its top edge fails.
        EXPECT_LE(top, int(metrics.height() / 2));
    }
}

TEST(OnboardingKitLookTest, TheChannelTilesShowTheirWholeTitles)
{
    // The channel grid's narrowest column in the window.
    Hosted tile(140,
        new OnboardingCompactOptionTile(QStringLiteral("tile"), QStringLiteral("person.2"),
            QStringLiteral("Friend or word of mouth"), Scheduler::system()));
    // Nothing may be elided, and simplified turns the line breaks added by wrapping into single
    // spaces, so the comparison checks that every word of the title is shown.
    EXPECT_FALSE(tile.control->titleLabel()->text().contains(QChar(0x2026)))
        << tile.control->titleLabel()->text().toStdString();
    EXPECT_EQ(tile.control->titleLabel()->text().simplified(), QStringLiteral("Friend or word of mouth"));
    EXPECT_GE(tile.control->height(), 52);
    // The title's geometry must lie inside the tile, so no wrapped line falls outside the area the
    // tile draws.
    EXPECT_TRUE(tile.control->rect().contains(tile.control->titleLabel()->geometry()));
}

TEST(OnboardingKitAccessibilityTest, CardsTilesChipsAndPillsTellTheirNameAndSelection)
{
    // Each control is parented to the window on the stack, so they all go when the test ends.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *card = new OnboardingSelectableCard(QStringLiteral("card"), QStringLiteral("calendar"),
        QStringLiteral("Calendar"), QStringLiteral("Meetings"), true, Scheduler::system(), &window);
    auto *tile = new OnboardingCompactOptionTile(
        QStringLiteral("tile"), QStringLiteral("camera"), QStringLiteral("Instagram"), Scheduler::system(), &window);
    auto *chip = new OnboardingGoalChip(QStringLiteral("chip"), QStringLiteral("bell"), QStringLiteral("Follow-ups"),
        std::nullopt, Scheduler::system(), &window);
    auto *pill = new OnboardingRecommendedSourcePill(QStringLiteral("pill"), QStringLiteral("Notes"), &window);
    const struct {
        QAbstractButton *control;
        QString name;
        // Each control type has its own setSelected, so the rows carry a lambda to select through
        // a common QAbstractButton pointer.
        std::function<void(bool)> select;
    } rows[] = {
        { card, QStringLiteral("Calendar"),
            [card](bool on) {
                card->setSelected(on);
            } },
        { tile, QStringLiteral("Instagram"),
            [tile](bool on) {
                tile->setSelected(on);
            } },
        { chip, QStringLiteral("Follow-ups"),
            [chip](bool on) {
                chip->setSelected(on);
            } },
        { pill, QStringLiteral("Notes"),
            [pill](bool on) {
                pill->setSelected(on);
            } },
    };
    for (const auto &row : rows) {
        layout->addWidget(row.control);
    }
    // The window is shown before the controls' accessible interfaces and states are read.
    window.show();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row.control);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name), row.name);
        // Before any selection each control is checkable but unchecked, and the TabFocus bit lets
        // the keyboard reach it.
        EXPECT_TRUE(accessible->state().checkable);
        EXPECT_FALSE(accessible->state().checked);
        EXPECT_TRUE(row.control->focusPolicy() & Qt::TabFocus);
        row.select(true);
        EXPECT_TRUE(accessible->state().checked);
        // A click asks for the selection; only the model changes it.
        row.control->click();
        // Clicking a selected control leaves it checked, and clicking a deselected one leaves it
        // unchecked, so the checked state follows setSelected only.
        EXPECT_TRUE(accessible->state().checked);
        row.select(false);
        row.control->click();
        EXPECT_FALSE(accessible->state().checked);
    }
}
