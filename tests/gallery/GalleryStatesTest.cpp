// The window states the gallery pictures, each in both languages, met as a person meets them in the 960 × 540
// window: every control that Tab reaches lies inside the window, and inside the visible part of its scrolling page
// or is brought into it as soon as it takes the focus. The account states fit whole, the footer included.

#include "Gallery.h"
#include "design/DSScrollArea.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Gallery::settle;
using Gallery::World;

// The states the sign-in card passes through: each fits the window without scrolling.
const QStringList statesThatFit = {
    QStringLiteral("home-signin"),
    QStringLiteral("home-signin-filled"),
    QStringLiteral("home-signin-error"),
    QStringLiteral("home-signin-busy"),
    QStringLiteral("home-signin-google"),
    QStringLiteral("home-signup"),
    QStringLiteral("home-reset-sent"),
    QStringLiteral("home-recovery"),
};

DSScrollArea *scrollAreaOf(QWidget *widget)
{
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<DSScrollArea *>(parent)) {
            return area;
        }
    }
    return nullptr;
}

QRect placeIn(const QWidget *widget, const QWidget *frame)
{
    return QRect(widget->mapTo(frame, QPoint(0, 0)), widget->size());
}

// What keeps a person from `control`; empty when nothing does.
QString problemOf(QWidget *window, QWidget *control)
{
    DSScrollArea *area = scrollAreaOf(control);
    QWidget *frame = area ? area->viewport() : window;
    if (area && !window->rect().contains(placeIn(area->viewport(), window))) {
        return QStringLiteral("its page reaches past the window");
    }
    if (frame->rect().contains(placeIn(control, frame))) {
        return {};
    }
    if (!area) {
        return QStringLiteral("outside the window");
    }
    control->setFocus(Qt::TabFocusReason);
    settle();
    if (!control->hasFocus()) {
        return QStringLiteral("out of view and takes no focus");
    }
    if (!frame->rect().contains(placeIn(control, frame))) {
        return QStringLiteral("stays out of view when focused");
    }
    return {};
}

// The window's controls that Tab stops at.
QList<QWidget *> tabStops(QWidget *window)
{
    QList<QWidget *> stops;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisibleTo(window)
            && !widget->size().isEmpty()) {
            stops.append(widget);
        }
    }
    return stops;
}

// The states met in the window: the questionnaire's are checked with the questionnaire, and the dark desktops change
// colours, not places.
QList<Gallery::Screen> windowStates()
{
    QList<Gallery::Screen> states;
    for (const Gallery::Screen &screen : Gallery::screens()) {
        if (screen.screen != QLatin1String("intake") && !screen.darkDesktop && !screen.qt6ctDarkDesktop) {
            states.append(screen);
        }
    }
    return states;
}

} // namespace

// One test per state, so each stays short and they run side by side.
class GalleryStatesTest : public testing::TestWithParam<Gallery::Screen>
{
};

TEST_P(GalleryStatesTest, EveryControlIsInViewOrScrolledIntoViewWhenFocused)
{
    const Gallery::Screen &screen = GetParam();
    const QString state = screen.screen + u'-' + screen.state;
    QStringList problems;
    for (const auto &[language, code] : Gallery::languages) {
        const QString name = state + u'-' + code;
        World world;
        world.companion().manager().setAssistantLanguage(language);
        QWidget *widget = screen.show(world);
        ASSERT_NE(widget, nullptr) << name.toStdString();
        QWidget *window = widget->window();
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << name.toStdString();
        settle();
        for (QWidget *control : tabStops(window)) {
            const QString problem = problemOf(window, control);
            if (!problem.isEmpty()) {
                problems << name + u' ' + control->objectName() + QStringLiteral(" (")
                        + QString::fromLatin1(control->metaObject()->className()) + QStringLiteral("): ") + problem;
            }
        }
        if (statesThatFit.contains(state)) {
            auto *body = window->findChild<DSScrollArea *>(QStringLiteral("home.scroll"));
            ASSERT_NE(body, nullptr) << name.toStdString();
            body->verticalScrollBar()->setValue(0);
            if (body->hasMoreBelow()) {
                problems << name + QStringLiteral(" does not fit: ")
                        + QString::number(body->widget()->height() - body->viewport()->height())
                        + QStringLiteral(" px below the window");
            }
        }
        window->hide();
        world.endRequests();
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Gallery, GalleryStatesTest, testing::ValuesIn(windowStates()),
    [](const testing::TestParamInfo<Gallery::Screen> &state) {
        QString name = state.param.screen + u'_' + state.param.state;
        name.replace(u'-', u'_');
        return name.toStdString();
    });

TEST(GalleryStatesFitTest, EveryStateThatMustFitIsPictured)
{
    QStringList pictured;
    for (const Gallery::Screen &screen : windowStates()) {
        pictured << screen.screen + u'-' + screen.state;
    }
    for (const QString &state : statesThatFit) {
        EXPECT_TRUE(pictured.contains(state)) << state.toStdString() << " is no longer pictured";
    }
}
