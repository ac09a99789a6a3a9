/*
 * Checks that cursor-area views put their cursor over a control and its children without taking
 * its clicks, keep it through resizes, and on removal give back the cursor the control had, or
 * none.
 */
#include "design/IBeamCursorView.h"
#include "design/PointerCursorView.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(CursorAreaViewTest, AreaCoversTheControlAndLeavesItsClicksAlone)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *button = new QPushButton(QStringLiteral("Open"));
    auto *label = new QLabel(QStringLiteral("child"), button);
    layout->addWidget(button);
    window.resize(200, 100);

    auto *area = new PointerCursorView(button);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor) << "children of the control are covered too";

    // The area must not consume mouse input: the click reaches the button and emits clicked once.
    QSignalSpy clicks(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.size(), 1);

    button->setFixedSize(150, 60); // the area is the control's own, wherever it goes
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);

    // Deleting the area unsets the cursor instead of leaving the pointing hand behind.
    delete area;
    EXPECT_FALSE(button->testAttribute(Qt::WA_SetCursor));
}

TEST(CursorAreaViewTest, RemovingTheAreaRestoresTheControlsOwnCursor)
{
    QLabel text(QStringLiteral("copy me"));
    text.setCursor(Qt::WaitCursor);
    {
        IBeamCursorView area(&text);
        EXPECT_EQ(text.cursor().shape(), Qt::IBeamCursor);
    }
    EXPECT_EQ(text.cursor().shape(), Qt::WaitCursor);

    // An area whose control went first is harmless.
    auto *control = new QWidget;
    // The area goes down with its control, as the QPointer turning null shows.
    auto *area = new IBeamCursorView(control);
    QPointer<IBeamCursorView> watch(area);
    delete control;
    EXPECT_TRUE(watch.isNull());
}
