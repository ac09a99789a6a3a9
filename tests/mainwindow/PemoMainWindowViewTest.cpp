/*
 * Drives the main window view through the shared fixture's auth and companion managers. Pages are
 * found by object name, and the content stack's current page is checked after each step. The tests
 * cover what closing the window resets, tab switching and its change signal, and the intake taking
 * over until its per-installation flag is set. They also cover sheet modality, quitting,
 * relabelling when the language changes, the home tab's progress from loading to ready, and hover
 * tints on the sidebar.
 */
#include "MainWindowFixture.h"
#include "design/DSColor.h"
#include "mainwindow/HomeTabView.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/SidebarButton.h"

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {

class PemoMainWindowViewTest : public MainWindowFixture
{
protected:
    // Compared either by object name or against view().homeTab() by pointer.
    QWidget *currentPage() { return find<QStackedWidget>(QStringLiteral("content"))->currentWidget(); }
    SidebarButton *sidebarButton(const QString &name) { return find<SidebarButton>(name); }
};

} // namespace

TEST_F(PemoMainWindowViewTest, ANewlyShownViewStartsOnHomeWithBothSheetsClosedAndEmptyForms)
{
    auth().start();
    click(QStringLiteral("sidebar.settings"));
    click(QStringLiteral("sidebar.terms"));
    field(QStringLiteral("auth.email"))->setText(QStringLiteral("ada@example.test"));
    ASSERT_EQ(currentPage()->objectName(), QStringLiteral("settings"));
    // Both the settings tab and the terms sheet are set before closing, so the checks below show
    // closeView resetting them, not that they were never set.
    ASSERT_TRUE(view().showTermsSheet());

    closeView();
    EXPECT_EQ(view().selectedTab(), PemoMainWindowView::MainWindowTab::home);
    EXPECT_EQ(currentPage(), view().homeTab());
    EXPECT_FALSE(view().showTermsSheet());
    EXPECT_FALSE(view().showFeedbackSheet());
    EXPECT_TRUE(field(QStringLiteral("auth.email"))->text().isEmpty());
    EXPECT_EQ(view().homeTab()->authenticationForm()->mode(), AuthenticationFormModel::Mode::signIn);
    EXPECT_TRUE(sidebarButton(QStringLiteral("sidebar.home"))->isActive());
}

TEST_F(PemoMainWindowViewTest, SidebarSwitchesTabsAndReportsEachChange)
{
    auth().start();
    // Three clicks produce two signals, because clicking the tab already selected emits nothing.
    QSignalSpy changes(&view(), &PemoMainWindowView::selectedTabChanged);
    click(QStringLiteral("sidebar.settings"));
    EXPECT_EQ(currentPage()->objectName(), QStringLiteral("settings"));
    EXPECT_TRUE(shown(QStringLiteral("settings.content")));
    EXPECT_TRUE(sidebarButton(QStringLiteral("sidebar.settings"))->isActive());
    EXPECT_FALSE(sidebarButton(QStringLiteral("sidebar.home"))->isActive());
    click(QStringLiteral("sidebar.settings")); // the same tab again is no change
    click(QStringLiteral("sidebar.home"));
    EXPECT_EQ(currentPage(), view().homeTab());
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(
        changes.at(0).at(0).value<PemoMainWindowView::MainWindowTab>(), PemoMainWindowView::MainWindowTab::settings);
    EXPECT_EQ(changes.at(1).at(0).value<PemoMainWindowView::MainWindowTab>(), PemoMainWindowView::MainWindowTab::home);
}

TEST_F(PemoMainWindowViewTest, TheIntakeTakesTheWholeWindowUntilItsFlagIsSet)
{
    auth().start();
    signIn();
    EXPECT_FALSE(shown(QStringLiteral("sidebar")));
    EXPECT_EQ(currentPage()->objectName(), QStringLiteral("onboarding.intakeHost"));
    EXPECT_TRUE(shown(QStringLiteral("onboarding.intake")));

    // The questionnaire's Save sets the flag; the tabs come back without reopening.
    view().setHasCompletedRedesignOnboarding(true);
    // Setting the flag alone brings back the sidebar and the home page, with no close and reopen.
    EXPECT_TRUE(shown(QStringLiteral("sidebar")));
    EXPECT_EQ(currentPage(), view().homeTab());

    // One flag per installation: signing out and in again (another account) does not bring it back.
    signOut();
    // A different account signs in after sign-out, and the sidebar stays, because the flag is not
    // per account.
    auth().applySession(session(QStringLiteral("grace@example.test")));
    EXPECT_TRUE(shown(QStringLiteral("sidebar")));
}

TEST_F(PemoMainWindowViewTest, TheIntakeTestFollowsTheAccountAndTheSettingsTabStays)
{
    struct Row {
        const char *name;
        bool configured;
        bool loading;
        bool signedIn;
        bool intakeDone;
        bool intake;
    };
    // Only the last row has all four conditions: configured, not loading, signed in and intake not
    // done. Each other row breaks exactly one of them and expects no intake.
    const Row rows[] = {
        { .name = "not configured",
            .configured = false,
            .loading = false,
            .signedIn = true,
            .intakeDone = false,
            .intake = false },
        { .name = "session still loading",
            .configured = true,
            .loading = true,
            .signedIn = false,
            .intakeDone = false,
            .intake = false },
        { .name = "signed out",
            .configured = true,
            .loading = false,
            .signedIn = false,
            .intakeDone = false,
            .intake = false },
        { .name = "intake done",
            .configured = true,
            .loading = false,
            .signedIn = true,
            .intakeDone = true,
            .intake = false },
        { .name = "signed in, intake due",
            .configured = true,
            .loading = false,
            .signedIn = true,
            .intakeDone = false,
            .intake = true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a closed view and fresh managers, so no session or loading state
        // carries over from the previous row.
        closeView();
        m_companion.reset();
        m_auth.reset();
        configure(row.configured);
        UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, row.intakeDone);
        // Leaving auth unstarted is how a session still loading is simulated.
        if (!row.loading) {
            auth().start();
        }
        if (row.signedIn) {
            signIn();
        }
        EXPECT_EQ(view().shouldShowRedesignOnboarding(), row.intake);
        // The sidebar is hidden exactly when the intake is due, and the content page is then the
        // intake host.
        EXPECT_EQ(shown(QStringLiteral("sidebar")), !row.intake);
        EXPECT_EQ(currentPage()->objectName() == QStringLiteral("onboarding.intakeHost"), row.intake);
    }

    // Due while the settings tab is selected: the sidebar goes, the settings stay on screen.
    closeView();
    // The flag may have been set by the "intake done" row, so it is cleared here. The settings tab
    // is picked while signed out, before signing in makes the intake due.
    UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, false);
    signOut();
    click(QStringLiteral("sidebar.settings"));
    signIn();
    EXPECT_FALSE(shown(QStringLiteral("sidebar")));
    EXPECT_EQ(currentPage()->objectName(), QStringLiteral("settings"));
}

TEST_F(PemoMainWindowViewTest, SheetsAreWindowModalAndClosingClearsTheirFlag)
{
    auth().start();
    view().show();
    click(QStringLiteral("sidebar.terms"));
    QDialog *terms = view().termsSheet();
    ASSERT_NE(terms, nullptr);
    EXPECT_EQ(terms->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(terms->isVisible());
    EXPECT_EQ(terms->objectName(), QStringLiteral("terms.sheet"));
    // A second open while the sheet is showing returns the same dialog and does not create a new
    // one.
    view().openTermsSheet(); // already open: the same sheet
    EXPECT_EQ(view().termsSheet(), terms);

    // The sheet's own close button must also clear showTermsSheet, not just hide the dialog.
    terms->findChild<QAbstractButton *>(QStringLiteral("terms.close"))->click();
    EXPECT_FALSE(view().showTermsSheet());

    view().openFeedbackSheet();
    ASSERT_TRUE(view().showFeedbackSheet());
    view().feedbackSheet()->reject(); // as Escape does
    EXPECT_FALSE(view().showFeedbackSheet());
}

TEST_F(PemoMainWindowViewTest, QuitTerminatesAtOnceAndLanguageRelabelsTheSidebar)
{
    auth().start();
    click(QStringLiteral("sidebar.quit"));
    // Checked right after the click, so termination happens synchronously.
    EXPECT_EQ(terminations, 1);

    SidebarButton *home = sidebarButton(QStringLiteral("sidebar.home"));
    SidebarButton *settings = sidebarButton(QStringLiteral("sidebar.settings"));
    EXPECT_EQ(home->label(), QStringLiteral("Home"));
    EXPECT_EQ(settings->tooltipText(), QStringLiteral("Preferences, shortcut, and language"));
    EXPECT_EQ(sidebarButton(QStringLiteral("sidebar.terms"))->tooltipText(), QStringLiteral("Legal & info"));
    // Only the manager's language changes, yet every label and tooltip below already reads in
    // Spanish.
    companion().manager().setAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(home->label(), QStringLiteral("Inicio"));
    EXPECT_EQ(home->tooltipText(), QStringLiteral("Pantalla principal de Pemo"));
    EXPECT_EQ(settings->label(), QStringLiteral("Ajustes"));
    EXPECT_EQ(settings->tooltipText(), QStringLiteral("Preferencias, atajo e idioma"));
    EXPECT_EQ(sidebarButton(QStringLiteral("sidebar.terms"))->tooltipText(), QStringLiteral("Legal e info"));
    EXPECT_EQ(sidebarButton(QStringLiteral("sidebar.quit"))->tooltipText(), QStringLiteral("Salir de Pemo"));
    // Every visible text of the home tab follows at once.
    EXPECT_EQ(text(QStringLiteral("home.headline")), QStringLiteral("Vamos a iniciar sesión."));
    EXPECT_EQ(text(QStringLiteral("auth.subtitle")), QStringLiteral("Elige cómo quieres entrar."));
}

TEST_F(PemoMainWindowViewTest, TheLiveManagersDriveTheHomeTab)
{
    // Loading, then signed out, then the intake, then the permissions, then Start, then ready.
    EXPECT_EQ(text(QStringLiteral("home.headline")), QStringLiteral("Syncing your account..."));
    EXPECT_TRUE(shown(QStringLiteral("home.accountSyncing")));
    auth().start();
    EXPECT_EQ(text(QStringLiteral("home.statusLabel")), QStringLiteral("Sign in"));
    EXPECT_TRUE(shown(QStringLiteral("home.accountCard")));
    signIn();
    EXPECT_TRUE(shown(QStringLiteral("onboarding.intake")));
    view().setHasCompletedRedesignOnboarding(true);
    EXPECT_TRUE(shown(QStringLiteral("permissions.screen")));
    EXPECT_EQ(text(QStringLiteral("home.headline")), QStringLiteral("Hi, I'm Pemo."));
    // Once every permission is granted, the home tab moves from the permissions screen to the
    // Start step.
    companion().grantAllPermissions();
    EXPECT_TRUE(shown(QStringLiteral("home.readyToStart")));
    EXPECT_EQ(text(QStringLiteral("home.statusLabel")), QStringLiteral("Setting up"));
    click(QStringLiteral("home.start"));
    EXPECT_TRUE(shown(QStringLiteral("home.ready")));
    EXPECT_EQ(text(QStringLiteral("home.headline")), QStringLiteral("I'm here."));
    EXPECT_EQ(text(QStringLiteral("home.statusLabel")), QStringLiteral("Active"));

    // A permission taken away sends the body back to the permissions screen.
    companion().permissions.microphone = false;
    // Changing the fake's permission alone is not enough; refreshAllPermissions makes the manager
    // notice, and the home tab reacts.
    companion().manager().refreshAllPermissions();
    EXPECT_TRUE(shown(QStringLiteral("permissions.screen")));
    EXPECT_EQ(text(QStringLiteral("home.statusLabel")), QStringLiteral("Setting up"));
}

TEST_F(PemoMainWindowViewTest, HoverTintsAnInactiveTabAndLeavesAnActiveOneAsItIs)
{
    auth().start();
    SidebarButton *home = sidebarButton(QStringLiteral("sidebar.home"));
    SidebarButton *settings = sidebarButton(QStringLiteral("sidebar.settings"));
    const auto captionColor = [](SidebarButton *button) {
        return button->findChild<QLabel *>(QStringLiteral("caption"))->palette().color(QPalette::WindowText);
    };
    ASSERT_EQ(captionColor(settings), MainWindowPalette::mutedText());
    for (SidebarButton *button : { home, settings }) {
        // All three positions are inside the button, so it counts as a hover on each.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(button, &enter);
        EXPECT_TRUE(button->isHovered());
        EXPECT_EQ(captionColor(button), DSColor::lightAccentText());
    }
    // On hover, the active home tab targets a fill of 0.12 and the inactive settings tab 0.08.
    // Leaving returns the inactive tab to 0.0 and its caption to the muted colour.
    EXPECT_EQ(home->fillOpacityTarget(), 0.12);
    EXPECT_EQ(settings->fillOpacityTarget(), 0.08);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(settings, &leave);
    EXPECT_EQ(captionColor(settings), MainWindowPalette::mutedText());
    EXPECT_EQ(settings->fillOpacityTarget(), 0.0);
}
