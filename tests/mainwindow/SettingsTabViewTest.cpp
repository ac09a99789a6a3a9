#include "ApplicationKeyboard.h"
#include "MainWindowServiceFixture.h"

#include "design/DSBox.h"
#include "companion/CompanionManager.h"
#include "design/DSColor.h"
#include "design/DSPlainButton.h"
#include "mainwindow/HomeTabView.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/NoticeRow.h"
#include "mainwindow/PermissionsScreenRow.h"
#include "mainwindow/PushToTalkShortcutRecorder.h"
#include "mainwindow/SectionHeader.h"
#include "mainwindow/SettingsTabModel.h"
#include "mainwindow/SettingsTabView.h"
#include "mainwindow/ShortcutRecorderView.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"
#include "permissions/AppInstallLocationManager.h"
#include "permissions/PemoPermissionAssistant.h"
#include "permissions/PemoPermissionOverlayWindowController.h"
#include "permissions/PermissionAccessRequests.h"
#include "support/FakeApplicationLauncher.h"
#include "support/FakeDesktopEntryRegistrar.h"
#include "support/FakeSingleInstance.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QPlainTextEdit>

inline void PrintTo(const QJsonObject &object, std::ostream *out)
{
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

using Panel = PemoPermissionAssistantPanel;
using Tab = PemoMainWindowView::MainWindowTab;
using Status = AppUpdaterManager::UpdateCheckStatus;

// The settings tab of a view whose user is signed in and past the intake, in English.
class SettingsTabViewTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        PermissionAccessRequests::hasRequestedInputMonitoringAccess = false;
        UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, true);
        auth().start();
        signIn();
    }
    void TearDown() override { PermissionAccessRequests::hasRequestedInputMonitoringAccess = false; }

    QWidget *settings() { return view().settingsPage(); }
    void openSettings() { click(QStringLiteral("sidebar.settings")); }
    void setLanguage(AssistantLanguageOption language) { companion().manager().setAssistantLanguage(language); }
    QString buttonText(const QString &name, QWidget *within = nullptr)
    {
        return text(QStringLiteral("label"), find(name, within));
    }
    QString notice(const QString &name, QWidget *within = nullptr) { return find<NoticeRow>(name, within)->message(); }
    bool enabled(const QString &name, QWidget *within = nullptr) { return find(name, within)->isEnabled(); }
    FakeUpdater &fakeUpdater() { return *static_cast<FakeUpdater *>(updater.updaterController()); }

    // Every card title, top to bottom.
    QStringList cardTitles()
    {
        QStringList titles;
        for (const SettingsTabModel::CardTexts &card : SettingsTabModel::cards()) {
            titles.append(find<SectionHeader>(QStringLiteral("header"), find(card.objectName))->title()->text());
        }
        return titles;
    }
};

} // namespace

TEST(SettingsTabModelTest, TheAccountCardTurnsOnTheEmailAndShowsOneMessageAtMost)
{
    using SettingsTabModel::accountCard;
    const auto english = AssistantLanguageOption::english;
    const auto spanish = AssistantLanguageOption::latinAmericanSpanish;
    const std::optional<QString> none;
    struct Case {
        const char *name;
        std::optional<QString> email, error, info;
        AssistantLanguageOption language;
        bool signedIn;
        QString notice;
        std::optional<QString> message;
        bool isError;
    };
    const Case cases[] = {
        { "signed in", QStringLiteral("ada@example.test"), none, none, english, true,
            QStringLiteral("Signed in as ada@example.test"), none, false },
        { "signed in, Spanish", QStringLiteral("ada@example.test"), none, QStringLiteral("Password updated successfully."),
            spanish, true, QStringLiteral("Sesión iniciada como ada@example.test"),
            QStringLiteral("Password updated successfully."), false },
        { "signed out", none, none, none, english, false, QStringLiteral("You are not signed in yet."), none, false },
        { "a blank e-mail reads as signed out", QStringLiteral("  "), none, none, spanish, false,
            QStringLiteral("Todavía no has iniciado sesión."), none, false },
        { "the error wins over the notice", none, QStringLiteral("offline"), QStringLiteral("Account created."), english,
            false, QStringLiteral("You are not signed in yet."), QStringLiteral("offline"), true },
        { "an empty message still has its row", QStringLiteral("ada@example.test"), none, QString(), english, true,
            QStringLiteral("Signed in as ada@example.test"), QString(), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsTabModel::AccountCard card = accountCard(c.email, c.error, c.info, c.language);
        EXPECT_EQ(card.signedIn, c.signedIn);
        EXPECT_EQ(card.notice, c.notice);
        EXPECT_EQ(card.message, c.message);
        EXPECT_EQ(card.messageIsError, c.isError);
    }
}

TEST_F(SettingsTabViewTest, SixCardsInTheirOrderInBothLanguagesAndTheSupportRowOpensFeedback)
{
    view().show();
    openSettings();
    QCoreApplication::processEvents();
    EXPECT_EQ(text(QStringLiteral("settings.title")), QStringLiteral("Settings"));
    EXPECT_EQ(cardTitles(),
        QStringList({ QStringLiteral("Preferences"), QStringLiteral("Shortcuts"), QStringLiteral("Permissions"),
            QStringLiteral("Updates"), QStringLiteral("Account"), QStringLiteral("Support") }));
    // Laid out in that order, top to bottom.
    int previous = -1;
    for (const SettingsTabModel::CardTexts &card : SettingsTabModel::cards()) {
        QWidget *widget = find(card.objectName);
        EXPECT_TRUE(widget->isVisibleTo(&view()));
        EXPECT_GT(widget->y(), previous) << card.objectName.toStdString();
        previous = widget->y();
    }
    setLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(text(QStringLiteral("settings.title")), QStringLiteral("Ajustes"));
    EXPECT_EQ(cardTitles(),
        QStringList({ QStringLiteral("Preferencias"), QStringLiteral("Atajos"), QStringLiteral("Permisos"),
            QStringLiteral("Actualizaciones"), QStringLiteral("Cuenta"), QStringLiteral("Soporte") }));
    EXPECT_EQ(text(QStringLiteral("title"), find(QStringLiteral("support.sendFeedback"))),
        QStringLiteral("Enviar feedback"));

    click(QStringLiteral("support.sendFeedback"));
    EXPECT_TRUE(view().showFeedbackSheet());
}

namespace {

// The settings tab over the real auth manager talking to the loopback hosted-auth service, past the intake.
class AccountCardServiceTest : public MainWindowServiceFixture
{
protected:
    void SetUp() override
    {
        MainWindowServiceFixture::SetUp();
        UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, true);
    }

    QString notice(const QString &name) { return find<NoticeRow>(name, card())->message(); }
    QWidget *card() { return find(QStringLiteral("settings.card.account")); }
};

} // namespace

TEST_F(AccountCardServiceTest, SignedInSignedOutAndAFailedSignOut)
{
    // Signed out: the notice and "Go to Home", which leads home.
    click(QStringLiteral("sidebar.settings"));
    EXPECT_EQ(notice(QStringLiteral("account.notice")), QStringLiteral("You are not signed in yet."));
    EXPECT_FALSE(shown(QStringLiteral("account.signOut"), card()));
    EXPECT_FALSE(shown(QStringLiteral("account.message"), card()));
    click(QStringLiteral("account.goToHome"), card());
    EXPECT_EQ(view().selectedTab(), Tab::home);

    // Signed in: the e-mail and "Sign out", which is disabled while the request runs.
    QCoro::waitFor(auth().signIn(email, password));
    ASSERT_TRUE(auth().isSignedIn());
    click(QStringLiteral("sidebar.settings"));
    EXPECT_EQ(notice(QStringLiteral("account.notice")), QStringLiteral("Signed in as ada@example.test"));
    EXPECT_FALSE(shown(QStringLiteral("account.goToHome"), card()));
    std::optional<bool> enabledWhileBusy;
    QObject::connect(&auth(), &AuthManager::isPerformingAuthenticationRequestChanged, &view(), [&] {
        if (auth().isPerformingAuthenticationRequest() && !enabledWhileBusy) {
            enabledWhileBusy = find(QStringLiteral("account.signOut"), card())->isEnabled();
        }
    });
    // The service fails the sign-out: the session is gone all the same, and the failure shows in amber.
    server.failNext(QStringLiteral("/logout"), 500, QStringLiteral("unexpected_failure"),
        QStringLiteral("The service is down."));
    click(QStringLiteral("account.signOut"), card());
    ASSERT_TRUE(QTest::qWaitFor([&] { return enabledWhileBusy.has_value(); }, 10000));
    EXPECT_FALSE(*enabledWhileBusy);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(auth().isSignedIn());
    EXPECT_EQ(server.requests(QStringLiteral("/auth/v1/logout")).size(), 1);
    EXPECT_EQ(notice(QStringLiteral("account.notice")), QStringLiteral("You are not signed in yet."));
    EXPECT_TRUE(shown(QStringLiteral("account.goToHome"), card()));
    ASSERT_TRUE(shown(QStringLiteral("account.message"), card()));
    EXPECT_TRUE(find<NoticeRow>(QStringLiteral("account.message"), card())->isError());
    EXPECT_EQ(notice(QStringLiteral("account.message")), auth().lastErrorMessage().value_or(QString()));

    // A notice of the account shows in the secondary tone, in the Spanish card too.
    QCoro::waitFor(auth().sendPasswordReset(email));
    companion().manager().setAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_FALSE(find<NoticeRow>(QStringLiteral("account.message"), card())->isError());
    EXPECT_EQ(notice(QStringLiteral("account.message")),
        QStringLiteral("If an account exists for this email, check your inbox for a reset link."));
    EXPECT_EQ(notice(QStringLiteral("account.notice")), QStringLiteral("Todavía no has iniciado sesión."));
    EXPECT_EQ(text(QStringLiteral("label"), find(QStringLiteral("account.goToHome"), card())),
        QStringLiteral("Ir a Inicio"));
}

namespace {

// The settings tab beside another window of the application with a focused text field and an application-wide
// Control+Shift+K shortcut. The recorder reads the desktop's keyboard from the scripted key source the view is given;
// the application's own key events are hand-built and delivered as the application delivers a window system's.
class ShortcutRecorderViewTest : public SettingsTabViewTest, protected ApplicationKeyboard::FieldWindow
{
protected:
    // The other window's field, not the fixture's lookup of the view's fields by name.
    using ApplicationKeyboard::FieldWindow::field;

    void SetUp() override
    {
        SettingsTabViewTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(openFieldWindow());
        view().installEventFilter(&viewKeys);
    }
    // The keyboard works: a letter reaches the field and the shortcut fires.
    void expectKeyboardWorks(const char *when)
    {
        SCOPED_TRACE(when);
        // The shortcut needs an active window of the application.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const QString before = field->text();
        const int activations = shortcutActivations;
        typeText(QStringLiteral("q"));
        pressControlShiftK();
        EXPECT_EQ(field->text(), before + QStringLiteral("q"));
        EXPECT_EQ(shortcutActivations, activations + 1);
    }
    // Recording: the view's window reacts to no key of its own.
    void expectViewStarved(const char *when)
    {
        SCOPED_TRACE(when);
        ASSERT_TRUE(recording());
        viewKeys.count = 0;
        ApplicationKeyboard::typeText(&view(), QStringLiteral("z"));
        ApplicationKeyboard::send(&view(), QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
        ApplicationKeyboard::send(&view(), QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
        EXPECT_EQ(viewKeys.count, 0);
    }
    // The chord, as the desktop's keyboard reports it to the recorder.
    void pressOnDesktop(std::initializer_list<quint16> keys)
    {
        ASSERT_TRUE(shortcutKeys);
        ASSERT_TRUE(shortcutKeys->isRunning());
        for (quint16 key : keys) {
            if (shortcutKeys) {
                shortcutKeys->press(key);
            }
        }
    }

    QJsonObject stored() const
    {
        const auto data = UserDefaults::standard().data(QStringLiteral("pushToTalkShortcutConfiguration"));
        return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
    }
    QString pill() { return text(QStringLiteral("shortcutRecorder.shortcut")); }
    bool recording() { return view().findChild<ShortcutRecorderView *>()->recorder().isRecordingShortcut(); }

    ApplicationKeyboard::KeyCounter viewKeys;
    static constexpr quint16 control = FakeKeyEventSource::leftControl;
    static constexpr quint16 option = FakeKeyEventSource::leftOption;
    static constexpr quint16 shift = FakeKeyEventSource::leftShift;
    static constexpr quint16 kKey = 40;
};

} // namespace

TEST_F(ShortcutRecorderViewTest, RecordsTheDesktopsKeysAndTheShownShortcutFollows)
{
    openSettings();
    EXPECT_EQ(pill(), QStringLiteral("ctrl + alt"));
    EXPECT_EQ(buttonText(QStringLiteral("shortcutRecorder.edit")), QStringLiteral("Edit"));
    EXPECT_FALSE(shown(QStringLiteral("shortcutRecorder.hint")));

    click(QStringLiteral("shortcutRecorder.edit"));
    EXPECT_EQ(buttonText(QStringLiteral("shortcutRecorder.edit")), QStringLiteral("Cancel"));
    EXPECT_EQ(text(QStringLiteral("shortcutRecorder.hint")),
        QStringLiteral("Press your new shortcut. Use at least one modifier."));
    EXPECT_TRUE(shown(QStringLiteral("shortcutRecorder.hint")));
    EXPECT_EQ(shortcutKeyWindow, quint32(view().window()->winId())) << "the key source watches the view's window";
    expectViewStarved("recording");
    pressOnDesktop({ kKey });
    EXPECT_TRUE(shown(QStringLiteral("shortcutRecorder.error")));
    EXPECT_EQ(text(QStringLiteral("shortcutRecorder.error")), PushToTalkShortcutRecorder::validationError.english);
    shortcutKeys->release(kKey);

    pressOnDesktop({ control, shift, kKey });
    EXPECT_FALSE(recording());
    EXPECT_EQ(stored(),
        QJsonObject({ { QStringLiteral("modifierFlagsRawValue"), 0x60000 }, { QStringLiteral("keyCode"), 40 },
            { QStringLiteral("keyDisplay"), QStringLiteral("k") } }));
    EXPECT_EQ(companion().manager().selectedPushToTalkShortcut(), BuddyPushToTalkShortcut::loadConfiguration());
    EXPECT_EQ(pill(), QStringLiteral("ctrl + shift + k"));
    EXPECT_FALSE(shown(QStringLiteral("shortcutRecorder.hint")));
    EXPECT_FALSE(shown(QStringLiteral("shortcutRecorder.error")));
    EXPECT_FALSE(shortcutKeys) << "the key source goes with the recording";
    expectKeyboardWorks("after a recorded shortcut");

    // The bare Control+Option chord, let go in the other order: its two modifier bits and no key.
    click(QStringLiteral("shortcutRecorder.edit"));
    pressOnDesktop({ option, control });
    shortcutKeys->release(control);
    shortcutKeys->release(option);
    EXPECT_EQ(stored(), QJsonObject({ { QStringLiteral("modifierFlagsRawValue"), 0xC0000 } }));
    EXPECT_EQ(pill(), QStringLiteral("ctrl + alt"));

    // A chord another program holds is refused with its message, in the language of the moment.
    setLanguage(AssistantLanguageOption::latinAmericanSpanish);
    shortcutGrabbedKeys = { 17 };
    click(QStringLiteral("shortcutRecorder.edit"));
    pressOnDesktop({ control, option, 17 });
    EXPECT_TRUE(recording());
    EXPECT_EQ(text(QStringLiteral("shortcutRecorder.error")),
        QStringLiteral("Otro programa o el escritorio ya usa este atajo. Elige uno diferente."));
    EXPECT_EQ(pill(), QStringLiteral("ctrl + alt"));

    // "Reset" during a recording ends it and goes back to Control + Option.
    setLanguage(AssistantLanguageOption::english);
    companion().manager().setPushToTalkShortcut({ 0x120000, 122, QStringLiteral("f1") });
    EXPECT_EQ(pill(), QStringLiteral("shift + super + f1"));
    setLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(buttonText(QStringLiteral("shortcutRecorder.edit")), QStringLiteral("Cancelar"));
    EXPECT_EQ(buttonText(QStringLiteral("shortcutRecorder.reset")), QStringLiteral("Restablecer"));
    click(QStringLiteral("shortcutRecorder.reset"));
    EXPECT_FALSE(recording());
    EXPECT_EQ(pill(), QStringLiteral("ctrl + alt"));
    EXPECT_EQ(buttonText(QStringLiteral("shortcutRecorder.edit")), QStringLiteral("Editar"));
    expectKeyboardWorks("after Reset");
}

TEST_F(ShortcutRecorderViewTest, TheKeyboardComesBackAfterCancelATabChangeAndTheViewGoingAway)
{
    openSettings();
    click(QStringLiteral("shortcutRecorder.edit"));
    expectViewStarved("recording");
    click(QStringLiteral("shortcutRecorder.edit")); // Cancel
    EXPECT_FALSE(recording());
    EXPECT_FALSE(shortcutKeys);
    EXPECT_FALSE(shown(QStringLiteral("shortcutRecorder.error"))) << "Cancel clears the error";
    expectKeyboardWorks("after Cancel");

    // Leaving the tab stops the recording and keeps its error, shown without the hint on the way back.
    click(QStringLiteral("shortcutRecorder.edit"));
    pressOnDesktop({ kKey });
    view().setSelectedTab(Tab::home);
    EXPECT_FALSE(recording());
    expectKeyboardWorks("after the tab change");
    view().setSelectedTab(Tab::settings);
    EXPECT_FALSE(recording()) << "coming back does not resume it";
    EXPECT_EQ(buttonText(QStringLiteral("shortcutRecorder.edit")), QStringLiteral("Edit"));
    EXPECT_TRUE(shown(QStringLiteral("shortcutRecorder.error")));
    EXPECT_FALSE(shown(QStringLiteral("shortcutRecorder.hint")));

    // The window going off screen stops it too.
    view().show();
    click(QStringLiteral("shortcutRecorder.edit"));
    expectViewStarved("recording in a shown window");
    view().hide();
    EXPECT_FALSE(recording());
    expectKeyboardWorks("after the window went off screen");

    // And so does the view's destruction.
    view().show();
    click(QStringLiteral("shortcutRecorder.edit"));
    expectViewStarved("recording before the view goes");
    closeView();
    EXPECT_FALSE(shortcutKeys);
    expectKeyboardWorks("after the view went away");
    EXPECT_EQ(stored(), QJsonObject()) << "nothing was recorded";
}

TEST_F(ShortcutRecorderViewTest, TheCurrentShortcutStartsNoDictationWhileANewOneIsRecorded)
{
    using BuddyPushToTalkShortcut::ShortcutTransition;
    companion().manager().startCompanion();
    scheduler.runPending();
    openSettings();
    const auto pressAndRelease = [this] {
        GlobalPushToTalkShortcutMonitor &monitor = companion().manager().globalPushToTalkShortcutMonitor();
        Q_EMIT monitor.shortcutTransitionPublisher(ShortcutTransition::pressed);
        scheduler.runPending();
        Q_EMIT monitor.shortcutTransitionPublisher(ShortcutTransition::released);
        scheduler.runPending();
    };
    click(QStringLiteral("shortcutRecorder.edit"));
    pressAndRelease();
    EXPECT_EQ(companion().dictation->starts, 0);
    click(QStringLiteral("shortcutRecorder.edit")); // Cancel
    pressAndRelease();
    EXPECT_EQ(companion().dictation->starts, 1) << "once the recording ended, the shortcut is a question again";
}

TEST_F(ShortcutRecorderViewTest, OpeningTheFeedbackSheetEndsTheRecordingAndTheSheetGetsItsKeys)
{
    const BuddyPushToTalkShortcut::ShortcutConfiguration before { 0x60000, 35, QStringLiteral("p") };
    companion().manager().setPushToTalkShortcut(before);
    view().show();
    view().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
    openSettings();
    click(QStringLiteral("shortcutRecorder.edit"));
    ASSERT_TRUE(recording());

    click(QStringLiteral("support.sendFeedback"));
    ASSERT_TRUE(view().showFeedbackSheet());
    EXPECT_FALSE(recording());
    EXPECT_FALSE(shortcutKeys);
    EXPECT_FALSE(shown(QStringLiteral("shortcutRecorder.error")));
    // What is typed into the sheet is the sheet's.
    auto *message = view().feedbackSheet()->findChild<QPlainTextEdit *>();
    ASSERT_NE(message, nullptr);
    message->setFocus();
    ApplicationKeyboard::typeText(message, QStringLiteral("hello World"));
    EXPECT_EQ(message->toPlainText(), QStringLiteral("hello World"));
    EXPECT_EQ(BuddyPushToTalkShortcut::loadConfiguration(), before);
    EXPECT_EQ(pill(), QStringLiteral("ctrl + shift + p"));
}

namespace {

// The permission rows of the home tab's permissions screen and of the settings card, over the companion's doubles:
// the desktop's grants, the install location and the guidance panel.
class PermissionRowsViewTest : public SettingsTabViewTest
{
protected:
    void SetUp() override
    {
        m_previousHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(environment.directory()));
        SettingsTabViewTest::SetUp();
        location = std::make_unique<AppInstallLocationManager>(
            launcher, desktopEntries, companion().permissions, singleInstance, scheduler, [] {});
        location->setAlertRunner([this](const AppInstallLocationManager::Alert &) {
            ++moveAlerts;
            return 1; // "Not now"
        });
        installLocation = location.get();
    }
    void TearDown() override
    {
        closeView();
        location.reset();
        SettingsTabViewTest::TearDown();
        qputenv("HOME", m_previousHome);
    }

    QWidget *screen() { return find(QStringLiteral("permissions.screen")); }
    QWidget *settingsCard() { return find(QStringLiteral("settings.card.permissions")); }
    QString rowName(PermissionsScreenModel::RowKind kind) { return PermissionsScreenRow::objectNameFor(kind); }
    // The rows shown in `within`, top to bottom, with "ready" or the primary button's label.
    QStringList rows(QWidget *within)
    {
        QStringList result;
        for (auto *row : within->findChildren<PermissionsScreenRow *>()) {
            if (!row->isVisibleTo(within)) {
                continue;
            }
            const QString name = row->objectName().section(u'.', 2);
            const bool ready = row->findChild<QWidget *>(row->objectName() + QStringLiteral(".ready"))->isVisibleTo(row);
            result.append(name + u':' + (ready ? QStringLiteral("ready") : row->primaryButton()->textLabel()->text()));
        }
        return result;
    }
    void press(QWidget *within, PermissionsScreenModel::RowKind kind, const char *button = ".primary")
    {
        click(rowName(kind) + QString::fromLatin1(button), within);
    }
    void refresh() { companion().manager().refreshAllPermissions(); }

    FakeApplicationLauncher launcher;
    FakeDesktopEntryRegistrar desktopEntries;
    FakeSingleInstance singleInstance;
    std::unique_ptr<AppInstallLocationManager> location;
    int moveAlerts = 0;

private:
    QByteArray m_previousHome;
};

using Kind = PermissionsScreenModel::RowKind;

} // namespace

TEST_F(PermissionRowsViewTest, BothPlacesShowTheSameRowsAndTheHomeScreenItsHeader)
{
    companion().permissions.microphone = true;
    refresh();
    ASSERT_TRUE(shown(QStringLiteral("permissions.screen")));
    const QStringList expected { QStringLiteral("microphone:ready"), QStringLiteral("inputMonitoring:Enable"),
        QStringLiteral("accessibility:Enable"), QStringLiteral("screenRecording:Enable") };
    EXPECT_EQ(rows(screen()), expected);
    EXPECT_EQ(rows(settingsCard()), expected);
    auto *header = find<SectionHeader>(QStringLiteral("permissions.header"));
    EXPECT_EQ(header->title()->text(), QStringLiteral("Pemo needs a few permissions"));

    // Screen recording granted: the on-screen content row appears below it; after onboarding the header reports.
    companion().permissions.screenCapture = true;
    UserDefaults::standard().setBoolean(CompanionManager::hasScreenContentPermissionKey, true);
    UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedOnboardingKey, true);
    refresh();
    EXPECT_EQ(rows(settingsCard()),
        QStringList({ QStringLiteral("microphone:ready"), QStringLiteral("inputMonitoring:Enable"),
            QStringLiteral("accessibility:Enable"), QStringLiteral("screenRecording:ready"),
            QStringLiteral("screenContent:ready") }));
    EXPECT_EQ(header->title()->text(), QStringLiteral("Missing permissions"));
    EXPECT_EQ(header->subtitle()->text(),
        companion().manager().globalPushToTalkStatusMessage().value_or(
            QStringLiteral("Some permissions were revoked. Enable the options below to keep using Pemo.")));

    // Running from outside ~/Applications: the install row with its two buttons replaces Accessibility.
    companion().installLocation = InstallLocationStatus::elsewhere;
    setLanguage(AssistantLanguageOption::latinAmericanSpanish);
    refresh();
    EXPECT_EQ(rows(settingsCard()),
        QStringList({ QStringLiteral("microphone:ready"), QStringLiteral("inputMonitoring:Activar"),
            QStringLiteral("installFirst:Mover app"), QStringLiteral("screenRecording:ready"),
            QStringLiteral("screenContent:ready") }));
    EXPECT_EQ(text(QStringLiteral("label"), find(rowName(Kind::installFirst) + QStringLiteral(".secondary"), screen())),
        QStringLiteral("Applications"));
    EXPECT_EQ(header->title()->text(), QStringLiteral("Faltan permisos"));
}

TEST_F(PermissionRowsViewTest, EachButtonDoesItsActionAndWritesOnlyItsKey)
{
    refresh();
    QWidget *card = settingsCard();

    // Input monitoring: the desktop is asked once per run, wherever the first press was; then guidance.
    press(screen(), Kind::inputMonitoring);
    EXPECT_EQ(companion().permissions.inputMonitoringRequests, 1);
    EXPECT_TRUE(presentedPanels.isEmpty());
    openSettings();
    press(card, Kind::inputMonitoring);
    EXPECT_EQ(companion().permissions.inputMonitoringRequests, 1);
    EXPECT_EQ(presentedPanels, QList<Panel>({ Panel::inputMonitoring }));

    // Accessibility: guidance and the key that tells a stale grant apart; trusted meanwhile: nothing at all.
    companion().permissions.accessibility = true;
    press(card, Kind::accessibility);
    EXPECT_FALSE(UserDefaults::standard().contains(AppInstallLocationManager::openedAccessibilitySettingsKey));
    companion().permissions.accessibility = false;
    press(card, Kind::accessibility);
    EXPECT_TRUE(UserDefaults::standard().boolean(AppInstallLocationManager::openedAccessibilitySettingsKey));
    EXPECT_EQ(presentedPanels.last(), Panel::accessibility);

    // Screen recording: guidance while missing; granted but not yet refreshed, the confirmation key instead.
    press(card, Kind::screenRecording);
    EXPECT_EQ(presentedPanels.last(), Panel::screenRecording);
    EXPECT_FALSE(UserDefaults::standard().contains(PemoPermissionAssistant::confirmedScreenRecordingKey));
    companion().permissions.screenCapture = true;
    const qsizetype panels = presentedPanels.size();
    press(card, Kind::screenRecording);
    EXPECT_TRUE(UserDefaults::standard().boolean(PemoPermissionAssistant::confirmedScreenRecordingKey));
    EXPECT_EQ(presentedPanels.size(), panels);

    // The microphone (no grant of its own here) opens the desktop's sound input settings.
    companion().permissions.microphone = false;
    refresh();
    press(card, Kind::microphone);
    EXPECT_EQ(companion().permissions.openedPanes.last(), PrivacyPane::microphone);

    // On-screen content: two quick presses make one test capture.
    UserDefaults::standard().remove(CompanionManager::hasScreenContentPermissionKey);
    refresh();
    ASSERT_TRUE(shown(rowName(Kind::screenContent), card));
    QSignalSpy requesting(&companion().manager(), &CompanionManager::isRequestingScreenContentChanged);
    press(card, Kind::screenContent);
    press(card, Kind::screenContent);
    EXPECT_TRUE(companion().manager().isRequestingScreenContent());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !companion().manager().isRequestingScreenContent(); }, 10000));
    EXPECT_EQ(requesting.count(), 2) << "one request: on, then off";
    EXPECT_TRUE(companion().manager().hasScreenContentPermission());

    // The install row: "Move app" offers the move, "Applications" opens the folder.
    companion().installLocation = InstallLocationStatus::elsewhere;
    refresh();
    press(card, Kind::installFirst);
    EXPECT_EQ(moveAlerts, 1);
    ASSERT_TRUE(QDir().mkpath(AppInstallLocationManager::applicationsDirectoryPath()));
    press(card, Kind::installFirst, ".secondary");
    EXPECT_EQ(launcher.openedFolders, QStringList({ AppInstallLocationManager::applicationsDirectoryPath() }));
}

TEST_F(SettingsTabViewTest, UpdateTextsFollowTheUpdaterAndItsChecksAreGated)
{
    openSettings();
    const auto footerShows = [this](const QString &name) { return shown(name, view().homeTab()); };
    const auto linkText = [this] { return text(QStringLiteral("label"), find(QStringLiteral("updates.checkLink"))); };

    // Before the updater allows a check: the idle texts, every control disabled, a press changes nothing.
    EXPECT_EQ(notice(QStringLiteral("updates.status")),
        QStringLiteral("Pemo checks for new versions in the background. You can also trigger a manual check here."));
    EXPECT_EQ(text(QStringLiteral("label"), find(QStringLiteral("updates.check"))), QStringLiteral("Check for updates"));
    EXPECT_FALSE(enabled(QStringLiteral("updates.check")));
    EXPECT_FALSE(enabled(QStringLiteral("updates.checkLink")));
    EXPECT_EQ(linkText(), QStringLiteral("Check for updates"));
    static_cast<QAbstractButton *>(find(QStringLiteral("updates.check")))->click();
    EXPECT_EQ(fakeUpdater().checkCount, 0);
    EXPECT_EQ(updater.updateCheckStatus(), Status::idle());

    // Allowed: the settings button starts a check; its texts and the footer's show it.
    fakeUpdater().setCanCheckForUpdates(true);
    EXPECT_TRUE(enabled(QStringLiteral("updates.checkLink")));
    click(QStringLiteral("updates.check"));
    EXPECT_EQ(fakeUpdater().checkCount, 1);
    EXPECT_EQ(text(QStringLiteral("label"), find(QStringLiteral("updates.check"))), QStringLiteral("Checking..."));
    EXPECT_EQ(linkText(), QStringLiteral("Checking..."));
    EXPECT_EQ(notice(QStringLiteral("updates.status")),
        QStringLiteral("I’m checking whether a newer version of Pemo is available."));

    Q_EMIT fakeUpdater().didNotFindUpdate();
    EXPECT_EQ(linkText(), QStringLiteral("You're up to date"));
    EXPECT_EQ(notice(QStringLiteral("updates.status")), QStringLiteral("You already have the latest version of Pemo."));

    // A failure: the description in the warning tone, the link "Retry" in red, which starts a new check.
    Q_EMIT fakeUpdater().failedToDownloadUpdate({}, QStringLiteral("The feed could not be read."));
    EXPECT_EQ(notice(QStringLiteral("updates.status")), QStringLiteral("The feed could not be read."));
    EXPECT_TRUE(find<NoticeRow>(QStringLiteral("updates.status"))->isError());
    EXPECT_EQ(linkText(), QStringLiteral("Retry"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("label"), find(QStringLiteral("updates.checkLink")))->palette().color(
                  QPalette::WindowText),
        Color::fromHex(u"#C0392B"));
    view().setSelectedTab(Tab::home);
    click(QStringLiteral("updates.checkLink"));
    EXPECT_EQ(fakeUpdater().checkCount, 2);

    // A found update without a page to get it from: the footer's banner instead of the version line, and nothing
    // to press, since nothing installs itself.
    Q_EMIT fakeUpdater().didFindValidUpdate({ QStringLiteral(" 2.3.1 "), QStringLiteral("231") });
    EXPECT_TRUE(footerShows(QStringLiteral("updates.banner")));
    EXPECT_FALSE(footerShows(QStringLiteral("updates.versionLine")));
    EXPECT_EQ(text(QStringLiteral("updates.bannerText")), QStringLiteral("Version 2.3.1 available"));
    EXPECT_EQ(notice(QStringLiteral("updates.status")), QStringLiteral("Version 2.3.1 is available."));
    EXPECT_FALSE(footerShows(QStringLiteral("updates.update")));
    EXPECT_FALSE(shown(QStringLiteral("updates.check")));

    // With the release's page: both buttons open it in the browser, in Spanish too; no check starts.
    const QUrl page(QStringLiteral("https://example.com/pemo/2.3.1"));
    Q_EMIT fakeUpdater().didFindValidUpdate({ QStringLiteral("2.3.1"), QStringLiteral("231"), page });
    EXPECT_EQ(notice(QStringLiteral("updates.status")),
        QStringLiteral("Version 2.3.1 is available. Open the download page to get it."));
    EXPECT_EQ(text(QStringLiteral("label"), find(QStringLiteral("updates.check"))), QStringLiteral("Download"));
    EXPECT_EQ(text(QStringLiteral("label"), find(QStringLiteral("updates.update"))), QStringLiteral("Download"));
    setLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(text(QStringLiteral("updates.bannerText")), QStringLiteral("Versión 2.3.1 disponible"));
    EXPECT_EQ(notice(QStringLiteral("updates.status")),
        QStringLiteral("La versión 2.3.1 está disponible. Abre la página de descarga para obtenerla."));
    EXPECT_EQ(text(QStringLiteral("label"), find(QStringLiteral("updates.check"))), QStringLiteral("Descargar"));
    EXPECT_EQ(text(QStringLiteral("label"), find(QStringLiteral("updates.update"))), QStringLiteral("Descargar"));
    fakeUpdater().setCanCheckForUpdates(false);
    click(QStringLiteral("updates.update"));
    view().setSelectedTab(Tab::settings);
    click(QStringLiteral("updates.check"));
    EXPECT_EQ(openedURLs, QList<QUrl>({ page, page }));
    EXPECT_EQ(fakeUpdater().checkCount, 2);
}
