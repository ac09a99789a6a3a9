/*
 * Drives CompanionPanelView with a fake companion panel source, fake system permissions and other
 * fakes, plus a real AuthManager and AppInstallLocationManager over a test environment and a
 * virtual scheduler. PanelFixture owns all of these and builds the view only on its first view()
 * call. Each test or table row therefore sets account, onboarding and companion state first, then
 * builds the view. Checks look widgets up by object name and compare text, visibility and the
 * calls the fakes record. They cover the status line in both languages, which sections show,
 * button wiring, Tab focus through the pickers, permission rows and the settings-file write
 * notice.
 */
#include "app/CompanionPanelView.h"

#include "account/AuthManager.h"
#include "app/CompanionPanelViewParts.h"
#include "core/NotificationCenter.h"
#include "mainwindow/SettingsWriteNotice.h"
#include "permissions/AppInstallLocationManager.h"
#include "permissions/PemoPermissionAssistant.h"
#include "permissions/PemoPermissionOverlayWindowController.h"
#include "permissions/PermissionAccessRequests.h"
#include "support/FakeApplicationLauncher.h"
#include "support/FakeCompanionPanelSource.h"
#include "support/FakeDesktopEntryRegistrar.h"
#include "support/FakeSingleInstance.h"
#include "support/FakeSystemPermissions.h"
#include "support/FileObstacles.h"
#include "support/SignedInSession.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "support/WidgetsByName.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

using CompanionPanelParts::PanelButton;

namespace {

// setAccount maps these onto the environment and auth. notConfigured adds no backend settings.
// loading adds them but applies no session, which the status table reads as Loading. signedOut and
// signedIn apply an empty or a signed-in session.
enum class Account { notConfigured, loading, signedOut, signedIn };

// A panel over doubles; tables build one per case.
class PanelFixture
{
public:
    // installLocation takes launcher, desktopEntries, permissions, singleInstance and scheduler,
    // all declared before it, so they are constructed before it is.
    PanelFixture()
        : installLocation(launcher, desktopEntries, permissions, singleInstance, scheduler, [] {})
    {
        // The input-monitoring request flag is static and outlives each fixture. It is cleared so
        // each fixture starts as if the system prompt had not been shown yet.
        // PermissionButtonsAskTheSystemOrOpenGuidance needs its first press to reach the system.
        PermissionAccessRequests::hasRequestedInputMonitoringAccess = false;
        // Every move-app alert is counted and answered with choice index 1 without showing a
        // dialog; ScreenContent and accessibility tests read moveAlerts.
        installLocation.setAlertRunner([this](const AppInstallLocationManager::Alert &) {
            ++moveAlerts;
            return 1; // "Not now"
        });
    }

    void setAccount(Account account)
    {
        // Every account state except notConfigured gets the backend URL and key in the info plist.
        // Without them the panel reads Backend and offers only the open-main-window row.
        if (account != Account::notConfigured) {
            environment.setInfoPlist({ { QStringLiteral("SupabaseURL"), QStringLiteral("https://auth.example.com") },
                { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon") } });
        }
        if (account == Account::signedOut) {
            auth.applySession(std::nullopt);
        } else if (account == Account::signedIn) {
            auth.applySession(signedInSession());
        }
    }

    void setOnboarded(bool onboarded)
    {
        // Writes the stored onboarding flag. ButtonsCallTheirOperations shows the view picks it up
        // only on a published change, so set it before view() or follow it with a companion
        // change.
        environment.defaults().setBoolean(CompanionPanelStatus::hasCompletedOnboardingKey, onboarded);
    }

    // Builds the view once, on first call, with services that record requests instead of acting on
    // them. State set before this call is what the first render shows.
    CompanionPanelView &view()
    {
        if (!m_view) {
            CompanionPanelView::Services services;
            services.permissions = &permissions;
            services.installLocation = &installLocation;
            // Each service below only counts or records, so tests can assert that a button reached
            // the right operation.
            services.presentPermissionAssistant = [this](PemoPermissionAssistantPanel panel) {
                presented.append(panel);
            };
            services.activateApplication = [this] {
                ++activations;
            };
            services.terminateApplication = [this] {
                ++terminations;
            };
            // The view holds companion and auth by reference. Both are members declared before
            // m_view, so they outlive it.
            m_view = std::make_unique<CompanionPanelView>(companion, auth, services);
        }
        return *m_view;
    }

    QString text(const QString &name) { return WidgetsByName(view()).text(name); }
    QString textIn(const QString &parent, const QString &name) { return WidgetsByName(view()).in(parent).text(name); }
    bool shown(const QString &name) { return WidgetsByName(view()).shown(name); }
    bool shownIn(const QString &parent, const QString &name) { return WidgetsByName(view()).in(parent).shown(name); }
    void click(const QString &name) { WidgetsByName(view()).click(name); }
    void clickIn(const QString &parent, const QString &name) { WidgetsByName(view()).in(parent).click(name); }
    // The status card's title, or the hint.
    QString statusMessage()
    {
        // The status message shows either as a card title or as a hint. This returns whichever
        // label is visible, so tables need not say which form a row uses.
        return shown(QStringLiteral("statusCardTitle")) ? text(QStringLiteral("statusCardTitle"))
                                                        : text(QStringLiteral("statusHint"));
    }

    // environment is declared first, so it is built before and destroyed after every other member
    // that reads settings from it.
    TestEnvironment environment;
    VirtualScheduler scheduler;
    FakeCompanionPanelSource companion;
    AuthManager auth { nullptr, scheduler };
    FakeSystemPermissions permissions;
    FakeApplicationLauncher launcher;
    FakeDesktopEntryRegistrar desktopEntries;
    FakeSingleInstance singleInstance;
    AppInstallLocationManager installLocation;
    QList<PemoPermissionAssistantPanel> presented;
    int activations = 0;
    int terminations = 0;
    int moveAlerts = 0;

private:
    std::unique_ptr<CompanionPanelView> m_view;
};

// Joins gtest's Test with PanelFixture so TEST_F bodies use the fixture's members directly.
// Table-driven tests instead make a fresh PanelFixture per row.
class CompanionPanelViewTest
    : public ::testing::Test
    , public PanelFixture
{
};

// One row of the status table: the panel's inputs first, then the expected status word and message
// in English and in Spanish.
struct StatusCase {
    const char *name;
    Account account;
    bool onboarded;
    bool permissionsReady;
    bool pushToTalkProblem;
    bool overlayVisible;
    CompanionVoiceState voice;
    CursorVisibilityMode cursor;
    const char16_t *statusEN;
    const char16_t *statusES;
    const char16_t *messageEN;
    const char16_t *messageES;
};

} // namespace

// The rules themselves are CompanionPanelStatus's; here the header, the card and the hint show what it says.
TEST_F(CompanionPanelViewTest, StatusWordAndMessageShowTheStatusInBothLanguages)
{
    using V = CompanionVoiceState;
    using C = CursorVisibilityMode;
    // Only a handful of rules are checked here. The full rule table lives in
    // CompanionPanelStatusTest, and these rows confirm the view shows what the status says.
    const StatusCase cases[] = {
        { "not configured", Account::notConfigured, true, true, false, true, V::idle, C::visible, u"Backend",
            u"Backend", u"Pemo is still getting ready", u"Pemo todavía se está preparando" },
        { "loading", Account::loading, true, true, false, true, V::idle, C::visible, u"Loading", u"Carga",
            u"Syncing account", u"Sincronizando cuenta" },
        { "signed out", Account::signedOut, true, true, false, true, V::idle, C::visible, u"Sign in", u"Accede",
            u"Sign in in the app", u"Inicia sesión en la app" },
        { "responding", Account::signedIn, true, true, false, true, V::responding, C::hiddenUntilActive, u"Speaking",
            u"Hablando", u"Hold ctrl + alt to talk.", u"Mantén ctrl + alt para hablar." },
        { "hidden", Account::signedIn, true, true, false, false, V::listening, C::hiddenUntilActive, u"Hidden",
            u"Oculto", u"Hold ctrl + alt to talk.", u"Mantén ctrl + alt para hablar." },
        { "hotkey problem", Account::signedIn, true, true, true, true, V::idle, C::visible, u"Setup", u"Config.",
            u"The hotkey needs attention", u"El atajo necesita atención" },
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per row, since each view is built once and its account and onboarding
        // must be set before that.
        PanelFixture fixture;
        fixture.setAccount(c.account);
        fixture.setOnboarded(c.onboarded);
        fixture.companion.setAllRequiredPermissions(c.permissionsReady);
        if (c.pushToTalkProblem) {
            // The fake raises a hotkey problem when given a status message. The row expects the
            // hotkey message, not this text.
            fixture.companion.setStatusMessage(QStringLiteral("Input monitoring is off."));
        }
        fixture.companion.setOverlayVisible(c.overlayVisible);
        fixture.companion.setVoiceState(c.voice);
        fixture.companion.setCursorVisibilityMode(c.cursor);
        // Built only after every input is set, so the first render already reflects the row.
        fixture.view();

        EXPECT_EQ(fixture.text(QStringLiteral("statusText")), QString::fromUtf16(c.statusEN));
        EXPECT_EQ(fixture.statusMessage(), QString::fromUtf16(c.messageEN));
        // Switching language through the companion re-renders the existing view; no new view is
        // built.
        fixture.companion.setAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
        EXPECT_EQ(fixture.text(QStringLiteral("statusText")), QString::fromUtf16(c.statusES));
        EXPECT_EQ(fixture.statusMessage(), QString::fromUtf16(c.messageES));
    }
}

TEST_F(CompanionPanelViewTest, SectionsAppearByAccountOnboardingAndPermissions)
{
    // accountRow names the one account row expected to show, or is nullptr when the whole account
    // section is hidden.
    struct Case {
        const char *name;
        Account account;
        bool onboarded;
        bool permissionsReady;
        bool pushToTalkProblem;
        const char *accountRow; // nullptr: no account rows
        bool settings;
        bool permissionSection;
        bool start;
        bool viewOnboarding;
    };
    // Settings show only for a signed-in, onboarded user with permissions ready. A hotkey problem
    // keeps them and adds the permission section, while a revoked permission replaces them. Start
    // shows only for a new user who is ready.
    const Case cases[] = {
        { .name = "not configured, everything else fine",
            .account = Account::notConfigured,
            .onboarded = true,
            .permissionsReady = true,
            .pushToTalkProblem = false,
            .accountRow = "openMainWindowRow",
            .settings = false,
            .permissionSection = false,
            .start = false,
            .viewOnboarding = false },
        { .name = "loading",
            .account = Account::loading,
            .onboarded = true,
            .permissionsReady = true,
            .pushToTalkProblem = false,
            .accountRow = "loadingAccountRow",
            .settings = false,
            .permissionSection = false,
            .start = false,
            .viewOnboarding = false },
        { .name = "signed out",
            .account = Account::signedOut,
            .onboarded = true,
            .permissionsReady = false,
            .pushToTalkProblem = false,
            .accountRow = "signInRow",
            .settings = false,
            .permissionSection = false,
            .start = false,
            .viewOnboarding = false },
        { .name = "new user, permissions missing",
            .account = Account::signedIn,
            .onboarded = false,
            .permissionsReady = false,
            .pushToTalkProblem = false,
            .accountRow = nullptr,
            .settings = false,
            .permissionSection = true,
            .start = false,
            .viewOnboarding = false },
        { .name = "new user, ready",
            .account = Account::signedIn,
            .onboarded = false,
            .permissionsReady = true,
            .pushToTalkProblem = false,
            .accountRow = nullptr,
            .settings = false,
            .permissionSection = false,
            .start = true,
            .viewOnboarding = false },
        { .name = "onboarded, permission revoked",
            .account = Account::signedIn,
            .onboarded = true,
            .permissionsReady = false,
            .pushToTalkProblem = false,
            .accountRow = nullptr,
            .settings = false,
            .permissionSection = true,
            .start = false,
            .viewOnboarding = true },
        { .name = "onboarded, hotkey problem",
            .account = Account::signedIn,
            .onboarded = true,
            .permissionsReady = true,
            .pushToTalkProblem = true,
            .accountRow = nullptr,
            .settings = true,
            .permissionSection = true,
            .start = false,
            .viewOnboarding = true },
        { .name = "onboarded, all well",
            .account = Account::signedIn,
            .onboarded = true,
            .permissionsReady = true,
            .pushToTalkProblem = false,
            .accountRow = nullptr,
            .settings = true,
            .permissionSection = false,
            .start = false,
            .viewOnboarding = true },
    };
    // Every account row name, so each case checks both that the named row shows and that the other
    // two do not.
    const QStringList accountRows { QStringLiteral("openMainWindowRow"), QStringLiteral("loadingAccountRow"),
        QStringLiteral("signInRow") };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture fixture;
        fixture.setAccount(c.account);
        fixture.setOnboarded(c.onboarded);
        fixture.companion.setAllRequiredPermissions(c.permissionsReady);
        if (c.pushToTalkProblem) {
            fixture.companion.setStatusMessage(QStringLiteral("The shortcut listener stopped."));
        }
        fixture.view();
        EXPECT_EQ(fixture.shown(QStringLiteral("accountActions")), c.accountRow != nullptr);
        for (const QString &row : accountRows) {
            // c.accountRow is null in the signed-in rows, so the && stops before comparing and
            // every account row must be hidden.
            EXPECT_EQ(fixture.shown(row), c.accountRow && row == QLatin1String(c.accountRow)) << row.toStdString();
        }
        EXPECT_EQ(fixture.shown(QStringLiteral("settingsRows")), c.settings);
        EXPECT_EQ(fixture.shown(QStringLiteral("permissionSection")), c.permissionSection);
        EXPECT_EQ(fixture.shown(QStringLiteral("startButton")), c.start);
        // The quit button shows in every case, whatever the account or permissions.
        EXPECT_TRUE(fixture.shown(QStringLiteral("quitButton")));
        EXPECT_EQ(fixture.shown(QStringLiteral("viewOnboardingButton")), c.viewOnboarding);
    }
}

TEST_F(CompanionPanelViewTest, RendersAgainOnEveryPublishedChange)
{
    // No permissions are granted yet, so the first word is Setup. Each later change to the fake is
    // checked without rebuilding the view.
    setAccount(Account::signedIn);
    setOnboarded(true);
    view();
    EXPECT_EQ(text(QStringLiteral("statusText")), QStringLiteral("Setup"));

    // Each setter on the fake publishes a change, and the same view re-renders from it.
    companion.grantEverything();
    EXPECT_EQ(text(QStringLiteral("statusText")), QStringLiteral("Ready"));
    companion.setOverlayVisible(true);
    companion.setVoiceState(CompanionVoiceState::listening);
    EXPECT_EQ(text(QStringLiteral("statusText")), QStringLiteral("Listening"));

    // commandModifierFlag is shown as super, and keyDisplay supplies the key's name, giving "super
    // + space" in the hint.
    BuddyPushToTalkShortcut::ShortcutConfiguration shortcut;
    shortcut.modifierFlagsRawValue = BuddyPushToTalkShortcut::commandModifierFlag;
    shortcut.keyCode = BuddyPushToTalkShortcut::spaceKeyCode;
    shortcut.keyDisplay = QStringLiteral("space");
    companion.setShortcut(shortcut);
    EXPECT_EQ(text(QStringLiteral("statusHint")), QStringLiteral("Hold super + space to talk."));

    // Why the last question could not be heard: a card saying so, in the user's language, until it no longer holds.
    const LocalizedText notHeard { QStringLiteral("on-device voice input understands English only."),
        QStringLiteral("la entrada de voz en el equipo solo entiende inglés.") };
    companion.setVoiceInputProblem(notHeard);
    EXPECT_EQ(statusMessage(), QStringLiteral("Your last question didn't get through"));
    // The card body is the reason the companion gave, in the current language.
    EXPECT_EQ(text(QStringLiteral("statusCardMessage")), notHeard.english);
    companion.setAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(statusMessage(), QStringLiteral("Tu última pregunta no llegó"));
    EXPECT_EQ(text(QStringLiteral("statusCardMessage")), notHeard.spanish);
    // The footer calls the introduction what the home tab calls it.
    EXPECT_EQ(textIn(QStringLiteral("viewOnboardingButton"), QStringLiteral("label")), QStringLiteral("Ver intro"));
    // Clearing the problem brings back the hint, still in Spanish and still with the new shortcut.
    companion.setVoiceInputProblem(std::nullopt);
    EXPECT_EQ(statusMessage(), QStringLiteral("Mantén super + space para hablar."));
    // Back to English before the sign-out check, so the expected word below is the English one.
    companion.setAssistantLanguage(AssistantLanguageOption::english);

    // A sign-out through auth, not through the companion, also re-renders the view.
    auth.applySession(std::nullopt);
    EXPECT_EQ(text(QStringLiteral("statusText")), QStringLiteral("Sign in"));
    EXPECT_TRUE(shown(QStringLiteral("signInRow")));
}

TEST_F(CompanionPanelViewTest, ButtonsCallTheirOperations)
{
    setAccount(Account::signedIn);
    companion.grantEverything();
    // Collects each pemoDismissPanel notification posted while the test runs, so the count can
    // cover both the companion's and the close button's posts.
    QList<QString> posted;
    QObject context;
    NotificationCenter::defaultCenter().observe(Notifications::pemoDismissPanel, &context,
        [&posted](const QVariantMap &) { posted.append(Notifications::pemoDismissPanel); });

    view();
    // Signed in, all granted and not onboarded, so the Start button is the one shown.
    click(QStringLiteral("startButton"));
    EXPECT_EQ(companion.startOnboardingCalls, 1);

    click(QStringLiteral("closeButton"));
    EXPECT_EQ(posted.size(), 2) << "Start closes the panel through the companion, the close button by itself";

    setOnboarded(true);
    companion.setOverlayVisible(true); // any published change brings the stored onboarding in
    click(QStringLiteral("viewOnboardingButton"));
    EXPECT_EQ(companion.replayOnboardingCalls, 1);
    // Quit goes through the terminateApplication service, which the fixture counts instead of
    // ending the process.
    click(QStringLiteral("quitButton"));
    EXPECT_EQ(terminations, 1);

    // Once signed out, the sign-in row shows, and clicking it activates the application through
    // the service.
    auth.applySession(std::nullopt);
    click(QStringLiteral("signInRow"));
    EXPECT_EQ(activations, 1);
}

TEST_F(CompanionPanelViewTest, OpenMainWindowRowActivatesTheApplication)
{
    // Not configured is the state in which the open-main-window row is the account row shown.
    setAccount(Account::notConfigured);
    view();
    EXPECT_EQ(textIn(QStringLiteral("openMainWindowRow"), QStringLiteral("title")), QStringLiteral("Open main window"));
    click(QStringLiteral("openMainWindowRow"));
    EXPECT_EQ(activations, 1);
}

TEST_F(CompanionPanelViewTest, SettingsRowsSwitchLanguageAndCursorMode)
{
    setAccount(Account::signedIn);
    setOnboarded(true);
    companion.grantEverything();
    view();
    EXPECT_EQ(textIn(QStringLiteral("languageRow"), QStringLiteral("title")), QStringLiteral("Language"));
    EXPECT_EQ(textIn(QStringLiteral("cursorModeRow_subtle"), QStringLiteral("label")), QStringLiteral("Subtle"));

    // The click goes to the companion, which publishes the new language. The view re-renders every
    // label from it, as the checks below show.
    click(QStringLiteral("languageRow_latin_american_spanish"));
    ASSERT_EQ(companion.languageCalls, QList { AssistantLanguageOption::latinAmericanSpanish });
    EXPECT_EQ(textIn(QStringLiteral("languageRow"), QStringLiteral("title")), QStringLiteral("Idioma"));
    EXPECT_EQ(textIn(QStringLiteral("cursorModeRow"), QStringLiteral("title")), QStringLiteral("Cursor"));
    const QStringList cursorLabels { textIn(QStringLiteral("cursorModeRow_visible"), QStringLiteral("label")),
        textIn(QStringLiteral("cursorModeRow_subtle"), QStringLiteral("label")),
        textIn(QStringLiteral("cursorModeRow_hidden_until_active"), QStringLiteral("label")) };
    EXPECT_EQ(
        cursorLabels, (QStringList { QStringLiteral("Visible"), QStringLiteral("Sutil"), QStringLiteral("Oculto") }));
    EXPECT_EQ(textIn(QStringLiteral("languageRow_latin_american_spanish"), QStringLiteral("label")),
        QStringLiteral("Español"));
    EXPECT_EQ(textIn(QStringLiteral("languageRow_english"), QStringLiteral("label")), QStringLiteral("English"));
    EXPECT_EQ(text(QStringLiteral("statusText")), QStringLiteral("Listo"));
    EXPECT_EQ(textIn(QStringLiteral("quitButton"), QStringLiteral("label")), QStringLiteral("Cerrar Pemo"));

    // The cursor-mode click is recorded once on the fake, and the status word follows the new
    // mode.
    click(QStringLiteral("cursorModeRow_hidden_until_active"));
    EXPECT_EQ(companion.cursorModeCalls, QList { CursorVisibilityMode::hiddenUntilActive });
    EXPECT_EQ(text(QStringLiteral("statusText")), QStringLiteral("Oculto"));
    auto *selected = view()
                         .findChild<QWidget *>(QStringLiteral("cursorModeRow_hidden_until_active"))
                         ->findChild<QLabel *>(QStringLiteral("label"));
    auto *other = view()
                      .findChild<QWidget *>(QStringLiteral("cursorModeRow_visible"))
                      ->findChild<QLabel *>(QStringLiteral("label"));
    // The chosen option's label is drawn white; the other options use another colour.
    EXPECT_EQ(selected->palette().color(QPalette::WindowText), Qt::white);
    EXPECT_NE(other->palette().color(QPalette::WindowText), Qt::white);
}

// Each picker is one Tab stop that Tab and Shift+Tab come into at the chosen option, from either side, in both
// languages.
TEST(CompanionPanelViewKeysTest, TabAndShiftTabComeIntoEachPickerAtTheChosenOption)
{
    const struct {
        AssistantLanguageOption language;
        CursorVisibilityMode cursor;
        // The starting widget is on one side of the picker, and the direction says whether the
        // walk goes forward or back into it.
        const char *from; // where the user's keys start
        Qt::KeyboardModifiers direction;
        const char *row;
        const char *expected;
    } cases[] = {
        { AssistantLanguageOption::english, CursorVisibilityMode::visible, "closeButton", Qt::NoModifier,
            "languageRow_", "languageRow_english" },
        { AssistantLanguageOption::latinAmericanSpanish, CursorVisibilityMode::visible, "cursorModeRow_visible",
            Qt::ShiftModifier, "languageRow_", "languageRow_latin_american_spanish" },
        { AssistantLanguageOption::latinAmericanSpanish, CursorVisibilityMode::subtle, "languageRow_english",
            Qt::NoModifier, "cursorModeRow_", "cursorModeRow_subtle" },
        { AssistantLanguageOption::english, CursorVisibilityMode::subtle, "quitButton", Qt::ShiftModifier,
            "cursorModeRow_", "cursorModeRow_subtle" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        // A fresh fixture per case, with language and cursor mode chosen before the view is built,
        // so the picker's current option is what focus should land on.
        PanelFixture panel;
        panel.setAccount(Account::signedIn);
        panel.setOnboarded(true);
        panel.companion.grantEverything();
        panel.companion.setAssistantLanguage(c.language);
        panel.companion.setCursorVisibilityMode(c.cursor);
        CompanionPanelView &view = panel.view();
        // The window must be shown and active, or key clicks would not move the focus at all.
        view.show();
        QApplication::setActiveWindow(&view);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        auto *from = view.findChild<QWidget *>(QLatin1String(c.from));
        ASSERT_TRUE(from && from->isVisible()) << c.from;
        // Focus is set as if reached by Tab, then confirmed. A hidden or unfocusable start widget
        // would otherwise leave the walk below meaningless.
        from->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), from);
        // Tab until the focus is in the row (a control or two may lie between).
        for (int press = 0; press < 6 && QApplication::focusWidget()
             && !QApplication::focusWidget()->objectName().startsWith(QLatin1String(c.row));
             ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, c.direction);
        }
        // The loop stops once focus is on a widget whose name starts with the row prefix, or after
        // six presses, so a wrong order fails instead of looping.
        QWidget *arrived = QApplication::focusWidget();
        ASSERT_TRUE(arrived);
        EXPECT_EQ(arrived->objectName(), QLatin1String(c.expected));
    }
}

TEST_F(CompanionPanelViewTest, PermissionRowsShowReadyBadgesButtonsAndTexts)
{
    setAccount(Account::signedIn);
    companion.setMicrophone(true);
    // The message contains markup. The label must show it as plain text, as the check on
    // textFormat asserts.
    companion.setStatusMessage(QStringLiteral("Turn on <b>Input Monitoring</b>"));
    view();
    const auto row = [](const char *name) {
        return QStringLiteral("permissionRow_") + QLatin1String(name);
    };

    EXPECT_EQ(text(QStringLiteral("permissionsHeader")), QStringLiteral("PERMISSIONS"));
    auto *problem = view().findChild<QLabel *>(QStringLiteral("pushToTalkStatus"));
    EXPECT_EQ(problem->text(), QStringLiteral("Turn on <b>Input Monitoring</b>"));
    EXPECT_EQ(problem->textFormat(), Qt::PlainText);

    // A granted permission shows a ready badge and no button; a missing one shows an Enable button
    // instead.
    EXPECT_TRUE(shownIn(row("microphone"), QStringLiteral("readyBadge")));
    EXPECT_FALSE(shownIn(row("microphone"), QStringLiteral("button")));
    EXPECT_FALSE(shownIn(row("inputMonitoring"), QStringLiteral("readyBadge")));
    EXPECT_EQ(textIn(row("inputMonitoring"), QStringLiteral("label")), QStringLiteral("Enable"));
    EXPECT_EQ(textIn(row("inputMonitoring"), QStringLiteral("subtitle")),
        QStringLiteral("Needed so ctrl + alt works while Pemo is in the background"));
    EXPECT_EQ(textIn(row("screenRecording"), QStringLiteral("subtitle")),
        QStringLiteral("Close and reopen it after enabling this"));
    EXPECT_FALSE(shown(row("screenContent"))) << "four rows until screen recording is granted";

    companion.setScreenRecording(true);
    EXPECT_TRUE(shown(row("screenContent")));
    EXPECT_EQ(textIn(row("screenRecording"), QStringLiteral("subtitle")),
        QStringLiteral("It only captures your screen when you use the shortcut"));

    // Install-first turns the accessibility row into a move-app row with a second button. Once
    // accessibility is granted, the title stays but the row shows ready and loses the second
    // button.
    companion.setInstallFirst(true);
    EXPECT_EQ(textIn(row("accessibility"), QStringLiteral("title")), QStringLiteral("Install Pemo first"));
    auto *accessibility = view().findChild<QWidget *>(row("accessibility"));
    EXPECT_EQ(accessibility->findChild<QWidget *>(QStringLiteral("button"))->findChild<QLabel *>()->text(),
        QStringLiteral("Move app"));
    EXPECT_TRUE(shownIn(row("accessibility"), QStringLiteral("secondButton")));
    companion.setAccessibility(true);
    EXPECT_EQ(textIn(row("accessibility"), QStringLiteral("title")), QStringLiteral("Install Pemo first"));
    EXPECT_TRUE(shownIn(row("accessibility"), QStringLiteral("readyBadge")));
    EXPECT_FALSE(shownIn(row("accessibility"), QStringLiteral("secondButton")));

    // An empty shortcut leaves nothing to name, so the Spanish subtitle has a double space where
    // the shortcut would go.
    BuddyPushToTalkShortcut::ShortcutConfiguration empty;
    empty.modifierFlagsRawValue = 0;
    companion.setShortcut(empty);
    companion.setAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(textIn(row("inputMonitoring"), QStringLiteral("subtitle")),
        QStringLiteral("Necesario para que  funcione cuando pemo no está al frente"));
    EXPECT_EQ(text(QStringLiteral("permissionsHeader")), QStringLiteral("PERMISOS"));
    EXPECT_EQ(textIn(row("microphone"), QStringLiteral("readyText")), QStringLiteral("Listo"));
}

TEST_F(CompanionPanelViewTest, PermissionButtonsAskTheSystemOrOpenGuidance)
{
    setAccount(Account::signedIn);
    view();
    const auto press = [this](const char *row, const char *button = "button") {
        clickIn(QStringLiteral("permissionRow_") + QLatin1String(row), QLatin1String(button));
    };
    const QString accessibilityKey = AppInstallLocationManager::openedAccessibilitySettingsKey;
    const QString screenKey = PemoPermissionAssistant::confirmedScreenRecordingKey;

    // The microphone button opens the microphone privacy pane directly.
    press("microphone");
    EXPECT_EQ(permissions.openedPanes, QList { PrivacyPane::microphone });

    // The system prompt once per run, then the guidance panel.
    press("inputMonitoring");
    EXPECT_EQ(permissions.inputMonitoringRequests, 1);
    EXPECT_TRUE(presented.isEmpty());
    // The second press finds the static request flag already set. It makes no new system request
    // and presents the guidance panel instead.
    press("inputMonitoring");
    EXPECT_EQ(permissions.inputMonitoringRequests, 1);
    EXPECT_EQ(presented, QList { PemoPermissionAssistantPanel::inputMonitoring });
    presented.clear();

    // Already allowed but not refreshed yet: nothing at all.
    permissions.accessibility = true;
    press("accessibility");
    EXPECT_TRUE(presented.isEmpty());
    // Nothing is stored either when the system already allows accessibility.
    EXPECT_FALSE(environment.defaults().boolean(accessibilityKey));
    permissions.accessibility = false;
    // When accessibility is not allowed, the press stores that settings were opened and presents
    // the guidance panel.
    press("accessibility");
    EXPECT_TRUE(environment.defaults().boolean(accessibilityKey));
    EXPECT_EQ(presented, QList { PemoPermissionAssistantPanel::accessibility });
    presented.clear();

    // With screen capture already granted, the press stores the confirmation and presents nothing.
    // The row keeps its button until the companion refreshes.
    permissions.screenCapture = true;
    press("screenRecording");
    EXPECT_TRUE(environment.defaults().boolean(screenKey));
    EXPECT_TRUE(presented.isEmpty());
    EXPECT_TRUE(shownIn(QStringLiteral("permissionRow_screenRecording"), QStringLiteral("button")))
        << "the row waits for the companion's next refresh";
    permissions.screenCapture = false;
    press("screenRecording");
    EXPECT_EQ(presented, QList { PemoPermissionAssistantPanel::screenRecording });

    // With install-first set, the accessibility button goes through the install-location manager,
    // whose alert runner counts one move alert.
    companion.setInstallFirst(true);
    press("accessibility");
    EXPECT_EQ(moveAlerts, 1);
}

TEST_F(CompanionPanelViewTest, ApplicationsButtonOpensTheApplicationsFolder)
{
    QTemporaryDir home;
    // HOME points at a temporary folder with an Applications subfolder. It is restored before the
    // check, so a failed expectation does not leave it changed.
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    QDir(home.path()).mkpath(QStringLiteral("Applications"));
    setAccount(Account::signedIn);
    companion.setInstallFirst(true);
    view();
    clickIn(QStringLiteral("permissionRow_accessibility"), QStringLiteral("secondButton"));
    qputenv("HOME", previousHome);
    // The second button opens the Applications folder under HOME through the launcher, and the
    // fake records the path.
    EXPECT_EQ(launcher.openedFolders, QStringList { home.path() + QStringLiteral("/Applications") });
}

TEST_F(CompanionPanelViewTest, ScreenContentRequestRunsOnceAtATime)
{
    setAccount(Account::signedIn);
    companion.setScreenRecording(true);
    view();
    const QString row = QStringLiteral("permissionRow_screenContent");
    clickIn(row, QStringLiteral("button"));
    // After the first click the request is in progress, so a second click while it runs starts
    // nothing new.
    EXPECT_TRUE(companion.isRequestingScreenContent());
    clickIn(row, QStringLiteral("button"));
    // Processing events lets the fake's request finish. After that exactly one request was made
    // and the row shows ready.
    QCoreApplication::processEvents();
    EXPECT_EQ(companion.screenContentRequests, 1);
    EXPECT_FALSE(companion.isRequestingScreenContent());
    EXPECT_TRUE(shownIn(row, QStringLiteral("readyBadge")));
}

// While the settings file cannot be written the panel says so and why, in the language of the moment, and stops once
// a write works again; what was kept aside, and a link to a missing file, it names.
TEST_F(CompanionPanelViewTest, ANoticeSaysWhatIsWrongWithTheSettingsFile)
{
    // Built before any write fails, so the notice starts hidden.
    view();
    EXPECT_FALSE(shown(QStringLiteral("settingsWriteNotice")));
    UserDefaults &defaults = environment.defaults();
    const QString settings = defaults.filePath();
    const QString folder = QFileInfo(settings).absolutePath();
    // A link target inside a folder that is never created, used by the last state.
    const QString missing = folder + QStringLiteral("/unmounted/Pemo.conf");
    std::unique_ptr<ReadOnlyFolder> readOnly;
    // ReadOnlyFolder makes the settings folder read-only; readOnly holds it until it is reset at
    // the end of each state.
    const auto makeReadOnly = [&] {
        readOnly = std::make_unique<ReadOnlyFolder>(folder);
        ASSERT_TRUE(readOnly->madeReadOnly());
    };
    const auto noticeText = [&] {
        return textIn(QStringLiteral("settingsWriteNotice"), QStringLiteral("message"));
    };
    // Expected texts are picked in the companion's current language, so the checks follow whatever
    // language is active.
    const auto in = [&](const LocalizedText &text) {
        return text.in(companion.selectedAssistantLanguageOption());
    };

    {
        // While fullDisk is in scope, a 64-character value cannot be written under the limit of
        // 16, so sync fails and the notice shows the disk-full text.
        FileSizeLimit fullDisk(16);
        defaults.setString(QStringLiteral("probe"), QString(64, u'1'));
        EXPECT_FALSE(defaults.sync());
        // The notice updates through the event loop, so events are processed before each check.
        QCoreApplication::processEvents();
        ASSERT_TRUE(shown(QStringLiteral("settingsWriteNotice")));
        EXPECT_EQ(noticeText(), in(SettingsWriteNotice::diskFullText));
    }
    // Outside the scope the limit is gone: the next sync succeeds and the notice hides again.
    EXPECT_TRUE(defaults.sync());
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(QStringLiteral("settingsWriteNotice")));

    // Each state puts something in the settings file's place, forces a write, and compares the
    // notice with expected(). expected() runs after the sync, so it reads keptAsidePath as that
    // write left it.
    const struct {
        const char *name;
        std::function<void()> replace; // what takes the file's place
        std::function<QString()> expected;
    } states[] = {
        { "a folder it may not write", makeReadOnly,
            [&] {
                return in(SettingsWriteNotice::noPermissionText).arg(folder);
            } },
        { "a damaged file in a folder it may not write",
            [&] {
                QFile file(settings);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("[General]\nhasCompletedOnboarding=true\n[Gen");
                file.close();
                makeReadOnly();
            },
            [&] {
                return in(SettingsWriteNotice::damagedFileNotReplacedText).arg(settings, folder);
            } },
        { "a file edited with a comment",
            [&] {
                QFile file(settings);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("[General]\n# by hand\nhasCompletedOnboarding=true\n");
            },
            [&] {
                return in(SettingsWriteNotice::editedFileKeptAsideText).arg(defaults.keptAsidePath());
            } },
        { "a damaged file",
            [&] {
                QFile file(settings);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("[Gen");
            },
            [&] {
                return in(SettingsWriteNotice::keptAsideText).arg(defaults.keptAsidePath());
            } },
        { "a folder",
            [&] {
                ASSERT_TRUE(QFile::remove(settings));
                ASSERT_TRUE(QDir().mkdir(settings));
            },
            [&] {
                return in(SettingsWriteNotice::notAFileKeptAsideText).arg(defaults.keptAsidePath());
            } },
        { "a link to a missing file",
            [&] {
                ASSERT_TRUE(QFile::remove(settings));
                ASSERT_TRUE(QFile::link(missing, settings));
            },
            [&] {
                return in(SettingsWriteNotice::linkTargetMissingText).arg(missing);
            } },
    };
    // Each state writes a new probe value (2, 3, 4, …), so every sync has a value different from
    // the last.
    int probe = 2;
    for (const auto &state : states) {
        SCOPED_TRACE(state.name);
        state.replace();
        defaults.setString(QStringLiteral("probe"), QString::number(probe++));
        defaults.sync();
        QCoreApplication::processEvents();
        ASSERT_TRUE(shown(QStringLiteral("settingsWriteNotice")));
        EXPECT_EQ(noticeText(), state.expected());
        // Drops the ReadOnlyFolder, if any, before the next state; reset on an empty pointer does
        // nothing.
        readOnly.reset();
    }
    // Removes the link that the last state left at the settings path.
    ASSERT_TRUE(QFile::remove(settings));
}
