// The kit's keyboard focus ring as drawn over a button, a group of choices of one answer met by Tab, and the scrolling
// page's promises: a fade where more lies beyond the visible part, and a focused control brought into view.

#include "design/DSAccessible.h"
#include "design/DSColor.h"
#include "design/DSFocusRing.h"
#include "design/DSPlainButton.h"
#include "design/DSScrollArea.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

void activate(QWidget *window)
{
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

} // namespace

TEST(DSFocusRingTest, TheRingShowsOnlyWhileTheButtonHasTheKeyboardFocus)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // A white button and an accent-filled one: the ring reads on both.
    auto *plain = DSPlainButton::withText(&window, QStringLiteral("plain"), { Qt::white, Qt::transparent, 0, 8 },
        { .pixelSize = 13,
            .weight = QFont::Medium,
            .color = Qt::black,
            .horizontalPadding = 20,
            .verticalPadding = 10 });
    auto *filled
        = DSPlainButton::withText(&window, QStringLiteral("filled"), { DSColor::accent(), Qt::transparent, 0, -1 },
            { .pixelSize = 13,
                .weight = QFont::Medium,
                .color = Qt::white,
                .horizontalPadding = 20,
                .verticalPadding = 10 });
    layout->addWidget(plain);
    layout->addWidget(filled);
    activate(&window);
    EXPECT_EQ(plain->focusPolicy(), Qt::TabFocus) << "Tab reaches it; a click leaves the focus where it was";
    // Opening, the window hands its focus to its first control; no keyboard brought it there, so no ring.
    ASSERT_EQ(QApplication::focusWidget(), plain);
    EXPECT_FALSE(DSFocusRing::isShown(plain));

    for (DSPlainButton *button : { plain, filled }) {
        // Down the middle of the left edge: the ring's outer line, then its white inner line.
        const QPoint outer(1, button->height() / 2);
        const QPoint inner(2, button->height() / 2);
        button->clearFocus();
        const QImage before = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        const QImage after = button->grab().toImage();
        EXPECT_GT(distance(before.pixel(outer), after.pixel(outer)), 60) << button->objectName().toStdString();
        EXPECT_LT(distance(after.pixel(outer), DSColor::lightAccentText().rgb()), 60)
            << button->objectName().toStdString();
        EXPECT_LT(distance(after.pixel(inner), qRgb(255, 255, 255)), 90) << button->objectName().toStdString();
        // Only one control draws it at a time.
        DSPlainButton *other = button == plain ? filled : plain;
        EXPECT_FALSE(DSFocusRing::isShown(other));
        EXPECT_GT(distance(other->grab().toImage().pixel(outer), DSColor::lightAccentText().rgb()), 60);
    }
}

TEST(DSFocusRingTest, ALinksRingGoesAroundItsLettersWithAMarginAndOnlyForTheUsersKeys)
{
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(20, 20, 20, 20);
    auto *link = DSPlainButton::withText(&window, QStringLiteral("link"), {},
        { .pixelSize = 13, .weight = QFont::Medium, .color = Qt::black, .horizontalPadding = 0, .verticalPadding = 0 });
    link->textLabel()->setText(QStringLiteral("Forgot password?"));
    auto *other = DSPlainButton::withText(&window, QStringLiteral("other"), {},
        { .pixelSize = 13, .weight = QFont::Medium, .color = Qt::black, .horizontalPadding = 0, .verticalPadding = 0 });
    layout->addWidget(link);
    layout->addWidget(other);
    activate(&window);
    other->setFocus(Qt::OtherFocusReason);
    const QImage letters = link->grab().toImage();
    // Left of the link, past the margin: the ring's outer line once Tab brings the focus, the window's white before.
    const QPoint beside(link->x() - 3, link->y() + link->height() / 2);
    const auto seen = [&window, beside] {
        QCoreApplication::processEvents();
        return window.grab().toImage().pixel(beside);
    };
    EXPECT_LT(distance(seen(), qRgb(255, 255, 255)), 30);
    link->setFocus(Qt::TabFocusReason);
    EXPECT_LT(distance(seen(), DSColor::lightAccentText().rgb()), 90) << "the ring runs outside the link";
    EXPECT_EQ(link->grab().toImage(), letters) << "nothing drawn over the letters";
    link->setFocus(Qt::OtherFocusReason);
    other->setFocus(Qt::TabFocusReason);
    link->setFocus(Qt::OtherFocusReason);
    EXPECT_LT(distance(seen(), qRgb(255, 255, 255)), 30) << "focus the program moved shows no ring";
}

// A group of choices of one answer is one Tab stop: Tab and Shift+Tab come into it at its checked choice (at its
// first while none is), go on out of it from wherever the arrow keys left the focus, and come back at the checked
// one; a screen reader hears every choice as one the keyboard reaches.
TEST(DSFocusRingTest, AGroupOfChoicesIsOneTabStopEnteredAtItsCheckedChoice)
{
    const struct {
        const char *what;
        int checked; // -1: none
        int hidden; // -1: none
        Qt::KeyboardModifiers direction; // into the group
        int expected;
    } cases[] = {
        { "none checked, by Tab", -1, -1, Qt::NoModifier, 0 },
        { "none checked, by Shift+Tab", -1, -1, Qt::ShiftModifier, 0 },
        { "the first checked, by Shift+Tab", 0, -1, Qt::ShiftModifier, 0 },
        { "the middle one checked, by Tab", 1, -1, Qt::NoModifier, 1 },
        { "the middle one checked, by Shift+Tab", 1, -1, Qt::ShiftModifier, 1 },
        { "the last checked, by Tab", 2, -1, Qt::NoModifier, 2 },
        { "the checked one hidden, by Tab", 1, 1, Qt::NoModifier, 0 },
        { "the first hidden, none checked, by Shift+Tab", -1, 0, Qt::ShiftModifier, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        const auto button = [&window](const QString &name, QWidget *parent) {
            auto *made = DSPlainButton::withText(parent ? parent : &window, name, { Qt::white, Qt::transparent, 0, 8 },
                { .pixelSize = 13,
                    .weight = QFont::Medium,
                    .color = Qt::black,
                    .horizontalPadding = 10,
                    .verticalPadding = 5 });
            return made;
        };
        DSPlainButton *before = button(QStringLiteral("before"), nullptr);
        auto *row = new QWidget(&window);
        auto *rowLayout = new QHBoxLayout(row);
        QList<QAbstractButton *> choices;
        for (const char *name : { "a", "b", "c" }) {
            DSPlainButton *choice = button(QLatin1String(name), row);
            rowLayout->addWidget(choice);
            choices.append(choice);
        }
        DSPlainButton *after = button(QStringLiteral("after"), nullptr);
        layout->addWidget(before);
        layout->addWidget(row);
        layout->addWidget(after);
        DSFocusRing::groupSingleChoice(choices);
        for (qsizetype i = 0; i < choices.size(); ++i) {
            DSAccessible::setChecked(choices[i], i == c.checked);
        }
        if (c.hidden >= 0) {
            choices[c.hidden]->hide();
        }
        activate(&window);
        const auto focus = [] {
            return QApplication::focusWidget();
        };
        const auto name = [&focus] {
            return focus() ? focus()->objectName().toStdString() : "nothing";
        };
        const auto press = [&focus](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(focus(), key, modifiers);
        };
        const bool forward = c.direction == Qt::NoModifier;
        (forward ? before : after)->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab, c.direction);
        QAbstractButton *arrival = choices[c.expected];
        ASSERT_EQ(focus(), arrival) << name();
        EXPECT_TRUE(DSFocusRing::isShown(arrival));

        // The arrow keys move within; Tab goes on out of the group from there, and back in at the same arrival.
        press(forward ? Qt::Key_Right : Qt::Key_Left);
        QWidget *moved = focus();
        press(Qt::Key_Tab, c.direction);
        EXPECT_EQ(focus(), forward ? static_cast<QWidget *>(after) : before) << name();
        press(Qt::Key_Tab, c.direction ^ Qt::ShiftModifier);
        EXPECT_EQ(focus(), arrival) << name();

        // Left while the window is in the background, the focus comes back where it was, and Tab still leaves.
        moved->setFocus(Qt::TabFocusReason);
        QWidget other;
        activate(&other);
        activate(&window);
        EXPECT_EQ(focus(), moved) << name();
        press(Qt::Key_Tab, c.direction);
        EXPECT_EQ(focus(), forward ? static_cast<QWidget *>(after) : before) << name();

        // Another choice checked meanwhile: the group is entered there.
        const qsizetype next = (c.expected + 1) % choices.size();
        if (next != c.hidden) {
            for (qsizetype i = 0; i < choices.size(); ++i) {
                DSAccessible::setChecked(choices[i], i == next);
            }
            press(Qt::Key_Tab, c.direction ^ Qt::ShiftModifier);
            EXPECT_EQ(focus(), choices[next]) << name();
        }

        for (QAbstractButton *choice : choices) {
            EXPECT_TRUE(QAccessible::queryAccessibleInterface(choice)->state().focusable)
                << choice->objectName().toStdString();
        }
    }
}

TEST(DSScrollAreaTest, AFadeSaysMoreLiesBeyondAndAControlThatTakesTheFocusIsBroughtIntoView)
{
    QWidget window;
    window.resize(300, 200);
    auto *windowLayout = new QVBoxLayout(&window);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    auto *area = new DSScrollArea(&window);
    area->setFadeColor(Qt::white);
    windowLayout->addWidget(area);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    // Black blocks, so that the fade shows as a lighter band over them.
    for (int i = 0; i < 6; ++i) {
        auto *block = new QWidget(content);
        block->setFixedHeight(80);
        block->setAutoFillBackground(true);
        QPalette palette = block->palette();
        palette.setColor(QPalette::Window, Qt::black);
        block->setPalette(palette);
        layout->addWidget(block);
    }
    auto *late = DSPlainButton::withText(content, QStringLiteral("late"), { Qt::white, Qt::black, 1, 6 },
        { .pixelSize = 13,
            .weight = QFont::Medium,
            .color = Qt::black,
            .horizontalPadding = 20,
            .verticalPadding = 10 });
    late->hide();
    layout->addWidget(late);
    area->setWidget(content);
    activate(&window);

    // At the top: a fade at the bottom edge over the black blocks, none at the top.
    EXPECT_TRUE(area->hasMoreBelow());
    EXPECT_FALSE(area->hasMoreAbove());
    QImage seen = window.grab().toImage();
    const int x = 150;
    EXPECT_GT(qGray(seen.pixel(x, area->viewport()->height() - 2)), 200) << "the bottom edge fades to the page colour";
    EXPECT_LT(qGray(seen.pixel(x, area->viewport()->height() - DSScrollArea::fadeHeight - 4)), 30);
    EXPECT_LT(qGray(seen.pixel(x, 20)), 30) << "no fade at the top";

    // A control shown and focused at once, far below: brought clear of the fades.
    late->show();
    late->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QRect place(late->mapTo(area->viewport(), QPoint(0, 0)), late->size());
    EXPECT_TRUE(area->clearArea().contains(place)) << place.y() << " in " << area->viewport()->height();

    // At the end: the fade has moved to the top edge.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    EXPECT_FALSE(area->hasMoreBelow());
    EXPECT_TRUE(area->hasMoreAbove());
    seen = window.grab().toImage();
    EXPECT_GT(qGray(seen.pixel(x, 1)), 200);
}

TEST(DSScrollAreaTest, ATallTextBoxComesIntoViewWholeAlsoWhenTheContentGrowsAsItTakesTheFocus)
{
    QWidget window;
    window.resize(300, 240);
    auto *windowLayout = new QVBoxLayout(&window);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    auto *area = new DSScrollArea(&window);
    windowLayout->addWidget(area);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *spacer = new QWidget(content);
    spacer->setFixedHeight(400);
    layout->addWidget(spacer);
    auto *box = new QPlainTextEdit(content);
    box->setFixedHeight(120);
    layout->addWidget(box);
    // Shown together with the box's focus, below it: the content grows in the same turn.
    auto *grows = new QWidget(content);
    grows->setFixedHeight(300);
    grows->hide();
    layout->addWidget(grows);
    area->setWidget(content);
    activate(&window);

    grows->show();
    box->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QRect place(box->mapTo(area->viewport(), QPoint(0, 0)), box->size());
    EXPECT_TRUE(area->viewport()->rect().contains(place))
        << "the box at " << place.y() << ".." << place.bottom() << " in a view of " << area->viewport()->height();
}
