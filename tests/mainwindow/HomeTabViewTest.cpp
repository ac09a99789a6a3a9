/*
 * Checks the home tab's texts, colours, body views and notices against tables of readiness states.
 * Each row starts from a fully set-up user, flips the fields it names, renders in English and then
 * in Latin American Spanish, and reads the result back from widgets found by object name. The
 * fixture builds the main window lazily over real managers on doubles, so the first call to home()
 * creates the whole view. Some tests click controls and check what changed in user defaults, the
 * view's sheets, the overlay or the fixture's recorded URLs. The last test drives a live failed
 * question through the companion and the virtual scheduler.
 */
#include "mainwindow/HomeTabView.h"

#include "MainWindowFixture.h"
#include "design/DSBox.h"
#include "design/DSColor.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/PreferenceRows.h"
#include "voice/VoiceInputNotice.h"

namespace {

using HomeBody = MainWindowReadiness::HomeBody;
using Voice = CompanionVoiceState;

// A user with everything done: configured, signed in, both onboardings, permissions, overlay visible and idle.
MainWindowReadiness allSet()
{
    // Fields left unset here (syncing, pending password reset, push-to-talk problem, voice input
    // problem, voice state, cursor mode) keep their defaults; the rows that use allSet() alone
    // expect the idle headline, the green Active chip and the ready body, so those defaults must
    // read as nothing pending.
    MainWindowReadiness r;
    r.isSupabaseConfigured = true;
    r.isSignedIn = true;
    r.hasCompletedRedesignOnboarding = true;
    r.hasCompletedOnboarding = true;
    r.hasAllRequiredPermissions = true;
    r.isOverlayVisible = true;
    return r;
}

// Every table row is a finished user plus only the changes its lambda makes, so a row differs from
// allSet() by exactly what it names; for example, with([](auto &r) { r.isSignedIn = false; }) is a
// fully set-up user who is signed out.
template<typename F> MainWindowReadiness with(F change)
{
    MainWindowReadiness r = allSet();
    change(r);
    return r;
}

// The home body's state views, by their names in the widget tree.
const std::map<HomeBody, QString> bodyNames {
    { HomeBody::setupIncomplete, QStringLiteral("home.setupIncomplete") },
    { HomeBody::accountSyncing, QStringLiteral("home.accountSyncing") },
    { HomeBody::accountCard, QStringLiteral("home.accountCard") },
    { HomeBody::permissions, QStringLiteral("permissions.screen") },
    { HomeBody::readyToStart, QStringLiteral("home.readyToStart") },
    { HomeBody::ready, QStringLiteral("home.ready") },
};

// Adds home-tab helpers to the main-window fixture; every lookup goes through view(), which builds
// the window with its companion and auth managers on first use.
class HomeTabViewTest : public MainWindowFixture
{
protected:
    HomeTabView &home() { return *view().homeTab(); }

    // The language is set on the companion manager before rendering, so the texts read back right
    // after come from that language; each table row calls this once per language on the same
    // widgets.
    void renderIn(const MainWindowReadiness &readiness, AssistantLanguageOption language)
    {
        companion().manager().setAssistantLanguage(language);
        home().render(readiness);
    }

    // The fill of the status dot's box style is compared exactly with the design palette's colours
    // in the chip test.
    QColor dotColor() { return find<DSBox>(QStringLiteral("home.statusDot"))->boxStyle().fill; }

    // The one body state shown, by name; "" when none.
    QString shownBody()
    {
        // Every visible body view is collected rather than the first match, so two views shown at
        // once produce a joined name and fail the comparison.
        QStringList visible;
        // bodyNames is a std::map, so the joined names come out in HomeBody order;
        // onboardingIntake has no entry, so it is never listed here.
        for (const auto &[state, name] : bodyNames) {
            if (shown(name, &home())) {
                visible.append(name);
            }
        }
        return visible.join(u',');
    }
};

} // namespace

// Reads the headline in both languages for each row, which also pins down which state wins when
// several hold at once.
TEST_F(HomeTabViewTest, HeadlineRowsReadBackFromTheWidgets)
{
    struct Row {
        const char *name;
        MainWindowReadiness readiness;
        QString english;
        QString spanish;
    };
    // Precedence shown by the rows: an unconfigured service beats syncing and signed out; syncing
    // beats a pending reset; the first-run greeting beats missing permissions; with the overlay
    // hidden any voice state reads as idle; a push-to-talk problem leaves the headline alone.
    const Row rows[] = {
        { "not configured beats everything", with([](auto &r) {
             // Syncing and signed out are set too, so the row proves the setup headline outranks
             // both.
             r.isSupabaseConfigured = false;
             r.isAccountSyncing = true;
             r.isSignedIn = false;
         }),
            "Let's finish setup.", "Terminemos la configuración." },
        { "syncing", with([](auto &r) {
             // A pending reset alongside syncing: the syncing headline wins.
             r.isAccountSyncing = true;
             r.isAwaitingPasswordResetCompletion = true;
         }),
            "Syncing your account...", "Sincronizando cuenta..." },
        { "recovery with a session", with([](auto &r) { r.isAwaitingPasswordResetCompletion = true; }),
            "Let's reset your password.", "Vamos a cambiar tu contraseña." },
        { "signed out", with([](auto &r) { r.isSignedIn = false; }), "Let's sign you in.", "Vamos a iniciar sesión." },
        { "onboarding not started, permissions missing", with([](auto &r) {
             // Both set so the greeting is shown to outrank the missing permissions.
             r.hasCompletedOnboarding = false;
             r.hasAllRequiredPermissions = false;
         }),
            "Hi, I'm Pemo.", "Hola, soy Pemo." },
        { "connecting", with([](auto &r) { r.voiceState = Voice::connecting; }), "Getting ready...", "Preparando..." },
        { "listening", with([](auto &r) { r.voiceState = Voice::listening; }), "Listening...", "Escuchando..." },
        { "processing", with([](auto &r) { r.voiceState = Voice::processing; }), "Thinking...", "Pensando..." },
        { "responding", with([](auto &r) { r.voiceState = Voice::responding; }), "Speaking...", "Hablando..." },
        { "idle", allSet(), "I'm here.", "Aquí estoy." },
        { "overlay hidden while listening", with([](auto &r) {
             // A hidden overlay hides the voice state: listening still gives the idle headline.
             r.isOverlayVisible = false;
             r.voiceState = Voice::listening;
         }),
            "I'm here.", "Aquí estoy." },
        { "a push-to-talk problem is not the headline's", with([](auto &r) { r.hasPushToTalkProblem = true; }),
            "I'm here.", "Aquí estoy." },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The Spanish render follows on the same widgets, so its check also shows that a second
        // render in another language replaces the English text.
        renderIn(row.readiness, AssistantLanguageOption::english);
        EXPECT_EQ(text(QStringLiteral("home.headline")), row.english);
        renderIn(row.readiness, AssistantLanguageOption::latinAmericanSpanish);
        EXPECT_EQ(text(QStringLiteral("home.headline")), row.spanish);
    }
}

TEST_F(HomeTabViewTest, StatusChipRowsReadBackFromTheWidgets)
{
    // Expected colours come from the palette rather than literal values, so the rows follow
    // palette changes.
    const QColor amber = DSColor::warningAmber();
    const QColor blue = MainWindowPalette::pemoBlue();
    const QColor green = DSColor::successGreen();
    const QColor grey = DSColor::neutralGrey();
    struct Row {
        const char *name;
        MainWindowReadiness readiness;
        QString english;
        QString spanish;
        QColor dot;
    };
    // Dot colours across the rows: amber for something the user must do, blue for loading and
    // voice activity, green for active, grey whenever the overlay is hidden.
    const Row rows[] = {
        { "not configured", with([](auto &r) { r.isSupabaseConfigured = false; }), "Preparing", "Preparando", amber },
        { "syncing", with([](auto &r) {
             // Syncing while signed out gives Loading in blue, so syncing outranks the sign-in
             // chip here.
             r.isAccountSyncing = true;
             r.isSignedIn = false;
         }),
            "Loading", "Cargando", blue },
        { "signed out", with([](auto &r) { r.isSignedIn = false; }), "Sign in", "Accede", amber },
        // No recovery row: a pending recovery with a session follows the rows below it.
        { "recovery with a session", with([](auto &r) { r.isAwaitingPasswordResetCompletion = true; }), "Active",
            "Activo", green },
        { "onboarding not started", with([](auto &r) { r.hasCompletedOnboarding = false; }), "Setting up",
            "Configurando", amber },
        { "permission missing", with([](auto &r) { r.hasAllRequiredPermissions = false; }), "Setting up",
            "Configurando", amber },
        { "push-to-talk problem", with([](auto &r) { r.hasPushToTalkProblem = true; }), "Setting up", "Configurando",
            amber },
        { "active", allSet(), "Active", "Activo", green },
        { "connecting", with([](auto &r) { r.voiceState = Voice::connecting; }), "Getting ready", "Preparando", blue },
        { "listening", with([](auto &r) { r.voiceState = Voice::listening; }), "Listening", "Escuchando", blue },
        { "processing", with([](auto &r) { r.voiceState = Voice::processing; }), "Thinking", "Pensando", blue },
        { "responding", with([](auto &r) { r.voiceState = Voice::responding; }), "Speaking", "Hablando", blue },
        { "hidden until active", with([](auto &r) {
             // A hidden overlay with the hidden-until-active mode reads Hidden; the next two rows
             // show the subtle mode and a hidden overlay mid-answer both read Ready, still grey.
             r.isOverlayVisible = false;
             r.cursorVisibilityMode = CursorVisibilityMode::hiddenUntilActive;
         }),
            "Hidden", "Oculto", grey },
        { "hidden, subtle mode", with([](auto &r) {
             r.isOverlayVisible = false;
             r.cursorVisibilityMode = CursorVisibilityMode::subtle;
         }),
            "Ready", "Listo", grey },
        { "hidden mid-turn", with([](auto &r) {
             r.isOverlayVisible = false;
             // The overlay's visibility outranks the voice state: responding gives Ready, not
             // Speaking.
             r.voiceState = Voice::responding;
         }),
            "Ready", "Listo", grey },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The dot is checked once, after the English render; only the label is compared after
        // switching to Spanish.
        renderIn(row.readiness, AssistantLanguageOption::english);
        EXPECT_EQ(text(QStringLiteral("home.statusLabel")), row.english);
        EXPECT_EQ(dotColor(), row.dot);
        renderIn(row.readiness, AssistantLanguageOption::latinAmericanSpanish);
        EXPECT_EQ(text(QStringLiteral("home.statusLabel")), row.spanish);
    }
}

// Checks both the readiness model's choice of body and what the rendered tab shows for it.
TEST_F(HomeTabViewTest, BodyRowsShowExactlyOneStateAndTheIntakeTakesTheWindow)
{
    struct Row {
        const char *name;
        MainWindowReadiness readiness;
        HomeBody body;
    };
    // Most rows also clear the redesign onboarding flag, so they show that the account states
    // outrank the intake; the intake row shows the intake outranks missing permissions.
    const Row rows[] = {
        { "not configured", with([](auto &r) {
             r.isSupabaseConfigured = false;
             r.hasCompletedRedesignOnboarding = false;
         }),
            HomeBody::setupIncomplete },
        { "syncing", with([](auto &r) {
             r.isAccountSyncing = true;
             r.hasCompletedRedesignOnboarding = false;
         }),
            HomeBody::accountSyncing },
        { "recovery with a session", with([](auto &r) {
             r.isAwaitingPasswordResetCompletion = true;
             r.hasCompletedRedesignOnboarding = false;
         }),
            HomeBody::accountCard },
        { "signed out", with([](auto &r) {
             r.isSignedIn = false;
             r.hasCompletedRedesignOnboarding = false;
         }),
            HomeBody::accountCard },
        { "intake due", with([](auto &r) {
             // The intake wins even with a permission missing.
             r.hasCompletedRedesignOnboarding = false;
             r.hasAllRequiredPermissions = false;
         }),
            HomeBody::onboardingIntake },
        { "permission missing", with([](auto &r) { r.hasAllRequiredPermissions = false; }), HomeBody::permissions },
        { "push-to-talk problem", with([](auto &r) {
             // A push-to-talk problem gives the permissions body even though ready-to-start would
             // otherwise apply.
             r.hasPushToTalkProblem = true;
             r.hasCompletedOnboarding = false;
         }),
            HomeBody::permissions },
        { "ready", allSet(), HomeBody::ready },
        { "ready to start", with([](auto &r) { r.hasCompletedOnboarding = false; }), HomeBody::readyToStart },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The model is checked directly first, so a failure tells a wrong choice apart from a
        // wrong rendering; shouldShowRedesignOnboarding must agree with the body only for the
        // intake.
        EXPECT_EQ(row.readiness.homeBody(), row.body);
        EXPECT_EQ(row.readiness.shouldShowRedesignOnboarding(), row.body == HomeBody::onboardingIntake);
        home().render(row.readiness);
        // The intake is the frame's (it replaces the whole window); the body then shows nothing, nor the footer.
        EXPECT_EQ(shownBody(), row.body == HomeBody::onboardingIntake ? QString() : bodyNames.at(row.body));
        // The updates footer is shown for every body except the intake.
        EXPECT_EQ(shown(QStringLiteral("updates.footer"), &home()), row.body != HomeBody::onboardingIntake);
    }
}

TEST_F(HomeTabViewTest, StateTextsAndActionsInBothLanguages)
{
    // Set before the first render so the push-to-talk title has this shortcut to show; the title
    // checked below ends with the key name given here.
    companion().manager().setPushToTalkShortcut({ 0xC0000, 49, QStringLiteral("space") });
    renderIn(allSet(), AssistantLanguageOption::english);
    EXPECT_EQ(text(QStringLiteral("home.pushToTalkTitle")), QStringLiteral("Hold ctrl + alt + space"));
    EXPECT_EQ(text(QStringLiteral("home.pushToTalkSubtitle")), QStringLiteral("to talk to Pemo"));
    // The button's text is on its child label named "label", found under the button.
    EXPECT_EQ(
        text(QStringLiteral("label"), find(QStringLiteral("home.watchIntro"))), QStringLiteral("Watch intro again"));
    renderIn(allSet(), AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(text(QStringLiteral("home.pushToTalkTitle")), QStringLiteral("Mantén ctrl + alt + space"));
    EXPECT_EQ(
        text(QStringLiteral("label"), find(QStringLiteral("home.watchIntro"))), QStringLiteral("Ver intro otra vez"));

    // "Watch intro again" replays the companion's onboarding; the feedback card opens the feedback sheet.
    companion().overlayTrace->clear();
    // The click replays the companion's onboarding, which shows the overlay.
    click(QStringLiteral("home.watchIntro"));
    EXPECT_TRUE(companion().manager().isOverlayVisible());
    home().render(allSet()); // the live managers re-rendered the tab meanwhile
    click(QStringLiteral("home.feedbackCard"));
    // The feedback card's click sets the view's flag for the feedback sheet.
    EXPECT_TRUE(view().showFeedbackSheet());

    // A user who has not finished the companion's onboarding gets the ready-to-start body with its
    // Start button.
    const MainWindowReadiness readyToStart = with([](auto &r) { r.hasCompletedOnboarding = false; });
    renderIn(readyToStart, AssistantLanguageOption::english);
    EXPECT_EQ(text(QStringLiteral("home.readyToStartTitle")), QStringLiteral("Everything is ready."));
    EXPECT_EQ(text(QStringLiteral("home.readyToStartLine")), QStringLiteral("Press start to meet Pemo."));
    renderIn(readyToStart, AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(text(QStringLiteral("home.readyToStartTitle")), QStringLiteral("Ya está todo listo."));
    EXPECT_EQ(text(QStringLiteral("label"), find(QStringLiteral("home.start"))), QStringLiteral("Empezar"));
    click(QStringLiteral("home.start"));
    // Start records the finished onboarding in user defaults under the readiness key.
    EXPECT_TRUE(UserDefaults::standard().boolean(MainWindowReadiness::hasCompletedOnboardingKey));

    const MainWindowReadiness notConfigured = with([](auto &r) { r.isSupabaseConfigured = false; });
    renderIn(notConfigured, AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(text(QStringLiteral("home.setupTitle")), QStringLiteral("Pemo todavía se está preparando"));
    EXPECT_EQ(text(QStringLiteral("label"), find(QStringLiteral("home.openSupport"))), QStringLiteral("Abrir soporte"));
    // Rendered in English to read the syncing body's title, which differs from the headline's
    // syncing text.
    renderIn(with([](auto &r) { r.isAccountSyncing = true; }), AssistantLanguageOption::english);
    EXPECT_EQ(text(QStringLiteral("home.syncingTitle")), QStringLiteral("Loading account"));
}

// The support URL comes from the bundle's info: used as given when set, the placeholder when
// missing or only spaces, and nothing opened when it does not parse as a URL.
TEST_F(HomeTabViewTest, SupportPageIsTheBundlesOrThePlaceholder)
{
    struct Row {
        const char *name;
        std::optional<QString> configured;
        std::optional<QString> opened;
    };
    const Row rows[] = {
        { "configured", QStringLiteral("https://help.example.test/pemo"),
            QStringLiteral("https://help.example.test/pemo") },
        { "missing", std::nullopt, HomeTabView::placeholderSupportURL },
        { "blank", QStringLiteral("   "), HomeTabView::placeholderSupportURL },
        { "not a URL", QStringLiteral("http://exa mple.test"), std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The hosted-auth keys keep the service configured; only the support entry changes between
        // rows.
        QVariantMap info { { QStringLiteral("SupabaseURL"), QStringLiteral("https://auth.example.test") },
            { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon-key") } };
        if (row.configured) {
            info.insert(QStringLiteral("SupportURL"), *row.configured);
        }
        // The whole info map is replaced for each row, so a support URL from an earlier row does
        // not carry over.
        environment.setInfoPlist(info);
        // Cleared per row so the count below counts only this row's opening.
        openedURLs.clear();
        home().openSupportPage();
        EXPECT_EQ(openedURLs.size(), row.opened ? 1 : 0);
        // The emptiness guard keeps first() off an empty list when a row expected a URL but the
        // count check already failed.
        if (row.opened && !openedURLs.isEmpty()) {
            EXPECT_EQ(openedURLs.first().toString(), *row.opened);
        }
    }
}

TEST_F(HomeTabViewTest, PreferenceChipsCallTheCompanionAndFollowTheLanguage)
{
    signIn();
    // The preference rows are built on their own over the companion manager, outside the window,
    // and found through their own children.
    PreferenceRows rows(companion().manager());
    // Each chip's text is on its child label named "label".
    const auto chipText = [&](const QString &name) {
        return rows.findChild<QAbstractButton *>(name)->findChild<QLabel *>(QStringLiteral("label"))->text();
    };
    rows.findChild<QAbstractButton *>(PreferenceRows::cursorChipName(CursorVisibilityMode::hiddenUntilActive))->click();
    // The hidden-until-active chip is stored in user defaults as its snake-case string.
    EXPECT_EQ(
        UserDefaults::standard().string(QStringLiteral("cursorVisibilityMode")), QStringLiteral("hidden_until_active"));

    // The selected language chip leaves the voice choice alone; the other one switches every text.
    UserDefaults::standard().setString(QStringLiteral("selectedAssistantVoiceOption"), QStringLiteral("english_voice"));
    // English is already selected by the fixture's setup, so clicking it must leave the stored
    // voice choice as it was.
    rows.findChild<QAbstractButton *>(PreferenceRows::languageChipName(AssistantLanguageOption::english))->click();
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("selectedAssistantVoiceOption")),
        QStringLiteral("english_voice"));
    EXPECT_EQ(
        rows.findChild<QLabel *>(QStringLiteral("preferences.languageLabel"))->text(), QStringLiteral("Language"));
    // Choosing Spanish relabels the rows, while each language chip keeps its name in its own
    // language: English stays English, Spanish reads Español.
    rows.findChild<QAbstractButton *>(PreferenceRows::languageChipName(AssistantLanguageOption::latinAmericanSpanish))
        ->click();
    EXPECT_EQ(rows.findChild<QLabel *>(QStringLiteral("preferences.languageLabel"))->text(), QStringLiteral("Idioma"));
    EXPECT_EQ(chipText(PreferenceRows::cursorChipName(CursorVisibilityMode::subtle)), QStringLiteral("Sutil"));
    EXPECT_EQ(chipText(PreferenceRows::languageChipName(AssistantLanguageOption::english)), QStringLiteral("English"));
    EXPECT_EQ(chipText(PreferenceRows::languageChipName(AssistantLanguageOption::latinAmericanSpanish)),
        QStringLiteral("Español"));
}

// Why the last question was not heard is told beneath the status, where the user looks, in their language, on every
// home past the account and the intake; a question that fails with the window open shows it at once, inside the
// header a person sees, and the next language takes it away.
TEST_F(HomeTabViewTest, TheLastQuestionsProblemShowsBeneathTheStatus)
{
    // The problem carries its English and Spanish texts; the notice puts a fixed first sentence
    // before whichever one matches the language.
    const LocalizedText problem { QStringLiteral("The microphone isn't working."),
        QStringLiteral("El micrófono no funciona.") };
    // Each failed state is the finished user with the problem set, plus the row's own change.
    const auto failed = [&](auto change) {
        return with([&](MainWindowReadiness &r) {
            r.voiceInputProblem = problem;
            change(r);
        });
    };
    struct Row {
        const char *name;
        MainWindowReadiness readiness;
        bool shows;
    };
    // The notice shows on the ready, ready-to-start and permissions homes, including mid-answer,
    // and never on the account states or the intake.
    const Row rows[] = {
        { "ready", failed([](auto &) {}), true },
        { "while the notice is spoken", failed([](auto &r) { r.voiceState = Voice::responding; }), true },
        { "ready to start", failed([](auto &r) { r.hasCompletedOnboarding = false; }), true },
        { "permission missing", failed([](auto &r) { r.hasAllRequiredPermissions = false; }), true },
        { "nothing went wrong", allSet(), false },
        { "signed out", failed([](auto &r) { r.isSignedIn = false; }), false },
        { "syncing", failed([](auto &r) { r.isAccountSyncing = true; }), false },
        { "intake due", failed([](auto &r) { r.hasCompletedRedesignOnboarding = false; }), false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        renderIn(row.readiness, AssistantLanguageOption::english);
        EXPECT_EQ(shown(QStringLiteral("home.voiceInputProblem"), &home()), row.shows);
        if (row.shows) {
            EXPECT_EQ(text(QStringLiteral("message"), find(QStringLiteral("home.voiceInputProblem"))),
                QStringLiteral("Your last question didn't get through. The microphone isn't working."));
            // Re-rendering the same readiness in Spanish swaps the whole message, first sentence
            // and problem alike.
            renderIn(row.readiness, AssistantLanguageOption::latinAmericanSpanish);
            EXPECT_EQ(text(QStringLiteral("message"), find(QStringLiteral("home.voiceInputProblem"))),
                QStringLiteral("Tu última pregunta no llegó. El micrófono no funciona."));
        }
    }

    // Live: the companion's failed question, with the window open at home.
    signIn();
    // The two onboarding flags are written straight into the test environment's defaults, so the
    // window opens at the ready home.
    environment.defaults().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, true);
    environment.defaults().setBoolean(MainWindowReadiness::hasCompletedOnboardingKey, true);
    companion().grantAllPermissions();
    companion().manager().setAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
    companion().manager().startCompanion();
    // Runs the work startCompanion queued on the virtual scheduler.
    scheduler.runPending();
    view().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    // Renders from the live managers so the home reflects the state just built, with no problem
    // yet.
    view().render();
    ASSERT_FALSE(shown(QStringLiteral("home.voiceInputProblem"), &home()));
    // The dictation double fails the question, and the scheduler run delivers the problem to the
    // view while the window is open.
    companion().dictation->fail(VoiceInputNotice::microphoneFailed());
    scheduler.runPending();
    ASSERT_TRUE(shown(QStringLiteral("home.voiceInputProblem"), &home()));
    auto *notice = find(QStringLiteral("home.voiceInputProblem"));
    auto *header = find(QStringLiteral("home.header"));
    // Flushes pending layout requests so the notice and header have their final geometry before
    // they are compared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The notice's rectangle in header coordinates must lie wholly inside the header's rect.
    const QRect inHeader(notice->mapTo(header, QPoint(0, 0)), notice->size());
    EXPECT_TRUE(header->rect().contains(inHeader)) << "whole, inside the header";
    EXPECT_TRUE(text(QStringLiteral("message"), notice).startsWith(QStringLiteral("Tu última pregunta no llegó.")));
    // No explicit render follows: the language change alone must remove the notice.
    companion().manager().setAssistantLanguage(AssistantLanguageOption::english);
    EXPECT_FALSE(shown(QStringLiteral("home.voiceInputProblem"), &home())) << "another language takes it away";
}
