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

void settle()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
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

} // namespace

TEST(GalleryStatesTest, EveryControlOfEveryWindowStateIsInViewOrScrolledIntoViewWhenFocused)
{
    const std::pair<AssistantLanguageOption, QString> languages[] = {
        { AssistantLanguageOption::english, QStringLiteral("en") },
        { AssistantLanguageOption::latinAmericanSpanish, QStringLiteral("es") },
    };
    QStringList problems;
    QStringList checkedFit;
    for (const Gallery::Screen &screen : Gallery::screens()) {
        // The questionnaire's states are checked with the questionnaire.
        if (screen.screen == QLatin1String("intake") || screen.darkDesktop || screen.qt6ctDarkDesktop) {
            continue;
        }
        for (const auto &[language, code] : languages) {
            const QString state = screen.screen + u'-' + screen.state;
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
                checkedFit << state;
            }
            window->hide();
            world.waitFor([&world] { return !world.auth().isPerformingAuthenticationRequest(); });
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    checkedFit.removeDuplicates();
    EXPECT_EQ(checkedFit.size(), statesThatFit.size()) << "a state to fit is no longer pictured";
}
