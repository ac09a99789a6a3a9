// Where the focus goes when the control that has it disables itself, hides or gives way to another screen: never
// onto a neighbour that would act on the next key, and without a ring the user's own keys did not ask for. And what a
// screen reader hears of the main window's controls: each by its visible text, tabs and chips with their state.

#include "MainWindowFixture.h"
#include "design/DSFocusRing.h"
#include "mainwindow/PreferenceRows.h"
#include "support/FakeUpdater.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>

#include <functional>

namespace {

// Focus helpers over the main-window fixture; each case leaves the view to be closed and rebuilt,
// while the auth and companion managers and user defaults persist and are reset by hand.
class MainWindowFocusTest : public MainWindowFixture
{
protected:
    // A fatal assertion here ends only this helper; callers that go on check HasFatalFailure.
    void showActive()
    {
        view().show();
        QApplication::setActiveWindow(&view());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
    }

    // Signs in last, after the redesign onboarding and permissions are in place, and leaves the
    // companion's onboarding unfinished, so the home shows Start.
    void reachHome()
    {
        auth().start();
        UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, true);
        companion().grantAllPermissions();
        signIn();
    }

    // The cast holds because the fixture builds the updater over a FakeUpdater.
    FakeUpdater &fakeUpdater() { return *static_cast<FakeUpdater *>(updater.updaterController()); }
    QWidget *focused() { return QApplication::focusWidget(); }
    // Keys go to the window, so they reach whichever widget has the focus, as a user's keys would.
    void press(Qt::Key key) { QTest::keyClick(view().windowHandle(), key); }
};

// The name a screen reader announces for the widget, from its Qt accessibility interface.
QString accessibleName(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

} // namespace

// Each case focuses a control as if by Tab, makes it disable, hide or give way, and checks where
// the focus lands and that no button shows a ring.
TEST_F(MainWindowFocusTest, AControlThatGoesAwayLeavesTheFocusOnNoNeighbourThatActs)
{
    const struct {
        const char *what;
        std::function<void()> arrive; // shows the control
        const char *control; // focused by the user's Tab
        std::function<void()> act;
        const char *expected; // where the focus must be; none: anywhere that acts on no key
    } cases[] = {
        { "Check for updates turns itself off while it checks",
            [this] {
                // Check for updates sits on the settings tab, enabled while the updater can check.
                reachHome();
                fakeUpdater().setCanCheckForUpdates(true);
                view().setSelectedTab(PemoMainWindowView::MainWindowTab::settings);
            },
            "updates.check",
            [this] {
                // Space starts the check, and the updater then reports it cannot check, which
                // turns the focused button off.
                press(Qt::Key_Space);
                fakeUpdater().setCanCheckForUpdates(false);
            },
            nullptr },
        { "Start gives way to the ready home", [this] { reachHome(); }, "home.start", [this] { press(Qt::Key_Space); },
            nullptr },
        { "a sign-in hides the form", [this] { auth().start(); }, "auth.password",
            [this] {
                UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, true);
                companion().grantAllPermissions();
                signIn();
            },
            nullptr },
        { "saving the questionnaire leads on to Start",
            [this] {
                // The redesign onboarding is left undone, so the questionnaire shows; marking it
                // done must put the focus on Start.
                auth().start();
                companion().grantAllPermissions();
                signIn();
            },
            "onboarding.name.edit", [this] { view().setHasCompletedRedesignOnboarding(true); }, "home.start" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cases share the fixture, so both onboarding flags and the session are reset before each
        // arrival.
        UserDefaults::standard().remove(MainWindowReadiness::hasCompletedRedesignOnboardingKey);
        UserDefaults::standard().remove(MainWindowReadiness::hasCompletedOnboardingKey);
        signOut();
        c.arrive();
        showActive();
        QWidget *control = find(QLatin1String(c.control));
        ASSERT_TRUE(control && control->isVisible());
        // TabFocusReason makes the focus look like the user's own Tab.
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(focused(), control);
        c.act();
        // Lets queued focus and visibility changes settle before the focus is read.
        QCoreApplication::processEvents();

        QWidget *now = focused();
        ASSERT_TRUE(now);
        EXPECT_TRUE(view().isAncestorOf(now)) << now->objectName().toStdString();
        if (c.expected) {
            EXPECT_EQ(now->objectName(), QLatin1String(c.expected));
        } else {
            // A button or line edit acts on the next key; only the original control may keep the
            // focus, as when it stays on screen.
            const bool acts = qobject_cast<QAbstractButton *>(now) || qobject_cast<QLineEdit *>(now);
            EXPECT_TRUE(!acts || now == control) << "the focus fell onto " << now->objectName().toStdString();
        }
        // No button may show the ring after the change, though the control itself was reached by
        // Tab.
        for (QAbstractButton *button : view().findChildren<QAbstractButton *>()) {
            EXPECT_FALSE(DSFocusRing::isShown(button))
                << "a ring the user's keys did not ask for on " << button->objectName().toStdString();
        }
        // Closing the view makes the next case build a fresh window.
        closeView();
    }
}

// Each case puts the user somewhere, then clicks a tab, closes a sheet or switches windows, and
// checks where the focus lands, whether it shows a ring and that Return and Space then change
// nothing.
TEST_F(MainWindowFocusTest, AClickedTabOrAClosedSheetLeavesTheFocusWhereTheUserWasNotOnAControlThatActs)
{
    using Tab = PemoMainWindowView::MainWindowTab;
    // The one of that name on screen (home and settings both show the preference chips).
    const auto shownWidget = [this](const char *name) -> QWidget * {
        for (QWidget *widget : view().findChildren<QWidget *>(QLatin1String(name))) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    };
    // A real mouse click at the centre, so the view sees a click rather than a programmatic focus.
    const auto clickOn = [&](const char *name) {
        QWidget *widget = shownWidget(name);
        ASSERT_TRUE(widget) << name;
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    };
    const auto tabTo = [&](const char *name) {
        QWidget *widget = shownWidget(name);
        ASSERT_TRUE(widget) << name;
        widget->setFocus(Qt::TabFocusReason);
    };
    // Starting the onboarding moves past Start to the ready home with its feedback card.
    const auto readyHome = [this] {
        reachHome();
        companion().manager().startOnboarding();
    };
    // Waits for the sheet to show, closes it by its button or Escape, then waits until the
    // QPointer is null, meaning the sheet was destroyed, and for the main window to be active
    // again.
    const auto closeSheet = [this](QPointer<QDialog> sheet, const char *closeButton) {
        ASSERT_TRUE(QTest::qWaitFor([sheet] { return sheet && sheet->isVisible(); }));
        if (closeButton) {
            QWidget *close = sheet->findChild<QWidget *>(QLatin1String(closeButton));
            QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
        } else {
            QTest::keyClick(sheet, Qt::Key_Escape);
        }
        ASSERT_TRUE(QTest::qWaitFor([sheet] { return !sheet; }));
        // The window takes the keyboard back itself (with no window manager to hand it back).
        ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == &view(); }));
    };
    // A second top-level window used to take activation away from the main window.
    QWidget other;
    const struct {
        const char *what;
        std::function<void()> arrive; // the state, and the user's place in it
        std::function<void()> act;
        const char *expected; // where the focus must be; none: on no control that acts
        bool ring; // the user's own keys put it there
        bool keysChangeNothing; // Return and Space then change nothing
    } cases[] = {
        { "after Start, a click on Settings",
            [&] {
                reachHome();
                showActive();
                tabTo("home.start");
                // Space on Start leaves the home ready and the Start button gone before the act.
                press(Qt::Key_Space);
            },
            [&] { clickOn("sidebar.settings"); }, "sidebar.settings", false, true },
        { "from Got feedback?, a click on Settings",
            [&] {
                readyHome();
                showActive();
                tabTo("home.feedbackCard");
            },
            [&] { clickOn("sidebar.settings"); }, "sidebar.settings", false, true },
        { "from a settings chip, a click on Home",
            [&] {
                readyHome();
                view().setSelectedTab(Tab::settings);
                showActive();
                tabTo("preferences.language.english");
            },
            [&] { clickOn("sidebar.home"); }, "sidebar.home", false, true },
        // The focus on another sidebar control when a tab is clicked: it goes to the clicked tab, with no ring.
        { "from the Settings tab a click left the focus on, a click on Home",
            [&] {
                reachHome();
                showActive();
                tabTo("home.start");
                press(Qt::Key_Space);
                // The earlier click leaves the focus on the settings tab, where the act's click on
                // Home begins.
                clickOn("sidebar.settings");
            },
            [&] { clickOn("sidebar.home"); }, "sidebar.home", false, true },
        { "from the Home tab reached by keys, a click on Settings",
            [&] {
                readyHome();
                showActive();
                tabTo("sidebar.home");
            },
            [&] { clickOn("sidebar.settings"); }, "sidebar.settings", false, true },
        { "the terms opened by a click and closed by Escape, then a click on Settings",
            [&] {
                readyHome();
                showActive();
                clickOn("sidebar.terms");
                closeSheet(view().termsSheet(), nullptr);
            },
            [&] { clickOn("sidebar.settings"); }, "sidebar.settings", false, true },
        { "the terms opened by keys and closed by their button, then a click on Home from Settings",
            [&] {
                readyHome();
                view().setSelectedTab(Tab::settings);
                showActive();
                tabTo("sidebar.terms");
                // Space on the focused terms control opens the terms sheet by keys.
                press(Qt::Key_Space);
                closeSheet(view().termsSheet(), "terms.close");
            },
            [&] { clickOn("sidebar.home"); }, "sidebar.home", false, true },
        { "from Got feedback?, Settings chosen by keys",
            [&] {
                readyHome();
                showActive();
                tabTo("sidebar.home");
            },
            [&] {
                // Down moves from the Home tab to Settings and Space opens it; this is the only
                // tab change by keys, so the ring is expected.
                press(Qt::Key_Down);
                press(Qt::Key_Space);
            },
            "sidebar.settings", true, true },
        { "the feedback sheet opened by a click on Send feedback, closed by Escape",
            [&] {
                readyHome();
                view().setSelectedTab(Tab::settings);
                showActive();
            },
            [&] {
                // A click opens the feedback sheet; after Escape closes it the focus must return
                // to the button that opened it, with no ring.
                clickOn("support.sendFeedback");
                closeSheet(view().feedbackSheet(), nullptr);
            },
            "support.sendFeedback", false, false },
        { "the feedback sheet opened by a click on Got feedback?, closed by its button",
            [&] {
                readyHome();
                showActive();
                tabTo("sidebar.settings");
                press(Qt::Key_Space);
                clickOn("sidebar.home");
            },
            [&] {
                clickOn("home.feedbackCard");
                closeSheet(view().feedbackSheet(), "feedback.close");
            },
            "home.feedbackCard", false, false },
        { "the feedback sheet opened by keys, closed by Escape",
            [&] {
                readyHome();
                showActive();
                tabTo("home.feedbackCard");
            },
            [&] {
                // Opened by Space, the sheet hands the focus back to the card with the ring, since
                // the user's keys put it there.
                press(Qt::Key_Space);
                closeSheet(view().feedbackSheet(), nullptr);
            },
            "home.feedbackCard", true, false },
        { "the feedback sheet opened from Got feedback?, the card gone when it closes",
            [&] {
                readyHome();
                showActive();
                tabTo("home.feedbackCard");
            },
            [&] {
                clickOn("home.feedbackCard");
                // A permission revoked meanwhile: home shows the permissions, not the card.
                companion().permissions.microphone = false;
                companion().manager().refreshAllPermissions();
                closeSheet(view().feedbackSheet(), nullptr);
            },
            "home", false, true },
        { "a click on the open tab",
            [&] {
                readyHome();
                showActive();
                tabTo("home.feedbackCard");
            },
            [&] { clickOn("sidebar.home"); }, "home.feedbackCard", true, false },
        { "the terms opened by a click after Start, closed by their button",
            [&] {
                reachHome();
                showActive();
                tabTo("home.start");
                press(Qt::Key_Space);
            },
            [&] {
                clickOn("sidebar.terms");
                closeSheet(view().termsSheet(), "terms.close");
            },
            "sidebar.terms", false, false },
        { "the window deactivated and activated again after Start",
            [&] {
                reachHome();
                showActive();
                tabTo("home.start");
                press(Qt::Key_Space);
            },
            [&] {
                // Deactivating and reactivating the window must not restore the focus onto a
                // control that acts.
                other.show();
                QApplication::setActiveWindow(&other);
                ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
                QApplication::setActiveWindow(&view());
                ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
            },
            nullptr, false, true },
        { "Start gives way while the window is in the background",
            [&] {
                reachHome();
                showActive();
                tabTo("home.start");
            },
            [&] {
                other.show();
                QApplication::setActiveWindow(&other);
                ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
                // Start goes away while another window is active; reactivation must not land on a
                // control that acts.
                companion().manager().startOnboarding();
                QApplication::setActiveWindow(&view());
                ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
            },
            nullptr, false, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults::standard().remove(MainWindowReadiness::hasCompletedRedesignOnboardingKey);
        UserDefaults::standard().remove(MainWindowReadiness::hasCompletedOnboardingKey);
        // Reset to English because the key check below expects the language unchanged from
        // English.
        companion().manager().setAssistantLanguage(AssistantLanguageOption::english);
        signOut();
        c.arrive();
        // Fatal assertions inside the lambdas return only from the lambda; this stops the case
        // instead of checking a half-built state.
        ASSERT_FALSE(HasFatalFailure());
        c.act();
        ASSERT_FALSE(HasFatalFailure());
        QCoreApplication::processEvents();

        QWidget *now = focused();
        ASSERT_TRUE(now);
        // The view itself may hold the focus, which counts as no acting control.
        ASSERT_TRUE(view().isAncestorOf(now) || now == &view())
            << now->objectName().toStdString() << " " << now->metaObject()->className() << " in "
            << now->window()->objectName().toStdString() << " visible " << now->isVisible();
        if (c.expected) {
            EXPECT_EQ(now->objectName(), QLatin1String(c.expected));
        } else {
            EXPECT_FALSE(qobject_cast<QAbstractButton *>(now) || qobject_cast<QLineEdit *>(now))
                << "the focus fell onto " << now->objectName().toStdString();
        }
        // The ring must match exactly: shown only when the user's own keys moved the focus there.
        EXPECT_EQ(DSFocusRing::isShown(now), c.ring) << now->objectName().toStdString();
        if (c.keysChangeNothing) {
            const Tab tab = view().selectedTab();
            const bool overlay = companion().manager().isOverlayVisible();
            // Return and Space must not switch the language, change the tab, open a sheet, toggle
            // the overlay or quit the application.
            press(Qt::Key_Return);
            press(Qt::Key_Space);
            QCoreApplication::processEvents();
            EXPECT_EQ(companion().manager().selectedAssistantLanguageOption(), AssistantLanguageOption::english);
            EXPECT_EQ(view().selectedTab(), tab);
            EXPECT_FALSE(view().showFeedbackSheet());
            EXPECT_FALSE(view().showTermsSheet());
            EXPECT_EQ(companion().manager().isOverlayVisible(), overlay);
            EXPECT_EQ(terminations, 0);
        }
        // Hides the spare window so the next case starts with only the main window shown.
        other.hide();
        closeView();
    }
}

// Program-set focus shows no ring; arrow keys and Tab do.
TEST_F(MainWindowFocusTest, OnlyTheUsersOwnKeysShowTheRing)
{
    reachHome();
    showActive();
    auto *start = find<QAbstractButton>(QStringLiteral("home.start"));
    // OtherFocusReason marks the focus as the program's, not the user's.
    start->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(DSFocusRing::isShown(start)) << "the program put the focus there";
    auto *home = find<QAbstractButton>(QStringLiteral("sidebar.home"));
    home->setFocus(Qt::OtherFocusReason);
    // The arrow key moves the focus on from the Home tab, so the newly focused widget must show
    // the ring.
    press(Qt::Key_Down);
    EXPECT_TRUE(DSFocusRing::isShown(focused())) << "an arrow key moved it";
    press(Qt::Key_Tab);
    EXPECT_TRUE(DSFocusRing::isShown(focused())) << "Tab moved it";
}

TEST_F(MainWindowFocusTest, AScreenReaderHearsEachControlByItsTextAndTabsAndChipsByTheirState)
{
    // Runs the whole check in each language, with a fresh view per pass.
    const QStringList languages { QStringLiteral("english"), QStringLiteral("latin_american_spanish") };
    for (const QString &language : languages) {
        const bool english = language == QLatin1String("english");
        SCOPED_TRACE(language.toStdString());
        companion().manager().setAssistantLanguage(
            english ? AssistantLanguageOption::english : AssistantLanguageOption::latinAmericanSpanish);
        // Signed out with the onboarding flag cleared, starting auth shows the sign-in form first.
        signOut();
        UserDefaults::standard().remove(MainWindowReadiness::hasCompletedOnboardingKey);
        auth().start();
        showActive();
        // Every button shown, on the sign-in form, home and settings, has a name; a button whose text is a label of
        // its own is named by that text.
        const auto everyButtonIsNamed = [this](const char *screen) {
            // Hidden buttons are skipped, so only what is on screen must be named.
            for (QAbstractButton *button : view().findChildren<QAbstractButton *>()) {
                if (!button->isVisible()) {
                    continue;
                }
                const QString name = accessibleName(button);
                EXPECT_FALSE(name.trimmed().isEmpty()) << screen << ": " << button->objectName().toStdString();
                // Only a label that is a direct child counts as the button's own text; the name
                // must contain it.
                if (auto *label = button->findChild<QLabel *>(QStringLiteral("label"), Qt::FindDirectChildrenOnly)) {
                    EXPECT_TRUE(name.contains(label->text())) << screen << ": " << name.toStdString();
                }
            }
        };
        everyButtonIsNamed("sign-in");
        EXPECT_EQ(accessibleName(find(QStringLiteral("auth.google"))),
            english ? QStringLiteral("Continue with Google") : QStringLiteral("Continuar con Google"));

        UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, true);
        companion().grantAllPermissions();
        signIn();
        everyButtonIsNamed("home");
        EXPECT_EQ(accessibleName(find(QStringLiteral("home.start"))),
            english ? QStringLiteral("Start") : QStringLiteral("Empezar"));
        // Clicking Start moves the home to its ready state, whose buttons are checked next.
        click(QStringLiteral("home.start"));
        everyButtonIsNamed("home ready");
        const auto state = [](QWidget *widget) {
            return QAccessible::queryAccessibleInterface(widget)->state();
        };
        const auto role = [](QWidget *widget) {
            return QAccessible::queryAccessibleInterface(widget)->role();
        };
        // The chips: one radio button checked per row, the one in use.
        for (const auto option : { AssistantLanguageOption::english, AssistantLanguageOption::latinAmericanSpanish }) {
            QWidget *chip = find(PreferenceRows::languageChipName(option));
            EXPECT_EQ(role(chip), QAccessible::RadioButton);
            EXPECT_EQ(bool(state(chip).checked), option == companion().manager().selectedAssistantLanguageOption());
        }
        QWidget *visible = find(PreferenceRows::cursorChipName(CursorVisibilityMode::visible));
        QWidget *subtle = find(PreferenceRows::cursorChipName(CursorVisibilityMode::subtle));
        // The mode is set through the manager, so the checked state must follow a change made
        // outside the chips.
        companion().manager().setCursorVisibilityMode(CursorVisibilityMode::visible);
        EXPECT_TRUE(state(visible).checked);
        QTest::mouseClick(subtle, Qt::LeftButton, {}, subtle->rect().center());
        EXPECT_TRUE(state(subtle).checked);
        EXPECT_FALSE(state(visible).checked);
        // A second click on the chip in use must not uncheck it.
        QTest::mouseClick(subtle, Qt::LeftButton, {}, subtle->rect().center());
        EXPECT_TRUE(state(subtle).checked) << "clicking the chip in use leaves it checked";

        // The sidebar's tabs: the open one selected.
        QWidget *homeTab = find(QStringLiteral("sidebar.home"));
        // The sidebar's tabs report the page-tab role, and only the open one is selected.
        QWidget *settingsTab = find(QStringLiteral("sidebar.settings"));
        EXPECT_EQ(role(homeTab), QAccessible::PageTab);
        EXPECT_TRUE(state(homeTab).selected);
        EXPECT_FALSE(state(settingsTab).selected);
        // Switching tabs by click moves the selected state from Home to Settings.
        click(QStringLiteral("sidebar.settings"));
        EXPECT_TRUE(state(settingsTab).selected);
        EXPECT_FALSE(state(homeTab).selected);
        EXPECT_EQ(accessibleName(settingsTab), english ? QStringLiteral("Settings") : QStringLiteral("Ajustes"));
        everyButtonIsNamed("settings");
        // Closes the view so the next language builds a new window with its texts.
        closeView();
    }
}
