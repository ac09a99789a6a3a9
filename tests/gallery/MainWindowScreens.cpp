// The main window's screen states: the home tab along the readiness order, the account form's states, the intake,
// the permissions screen, the update footer and the settings tab (its whole column of cards, the shortcut recorder,
// the account card) and the tray panel; the two sheets have their own file. One screen per window is pictured on a
// dark desktop too.

#include "Gallery.h"
#include "app/CompanionManagerPanelSource.h"
#include "app/CompanionPanelView.h"
#include "app/MenuBarPanelManager.h"
#include "core/UserDefaults.h"
#include "mainwindow/AuthenticationFormView.h"
#include "mainwindow/HomeTabView.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/MainWindowReadiness.h"
#include "mainwindow/PushToTalkShortcutRecorder.h"
#include "mainwindow/ShortcutRecorderView.h"
#include "overlay/CompanionResponseOverlayManager.h"
#include "overlay/CompanionResponseOverlayPanel.h"
#include "support/FakeCompositingDetector.h"
#include "support/FakeCursorLocator.h"
#include "support/FileObstacles.h"
#include "voice/VoiceInputNotice.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QUuid>

namespace {

using Gallery::World;

void fill(World &world, const QString &email, const QString &password)
{
    world.view().findChild<QLineEdit *>(QStringLiteral("auth.email"))->setText(email);
    world.view().findChild<QLineEdit *>(QStringLiteral("auth.password"))->setText(password);
}

// Signed in, past the intake, onboarding and permissions as given.
void setUpSignedIn(World &world, bool intakeDone, bool permissions, bool onboarded)
{
    world.startAuth();
    world.signIn();
    world.defaults().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, intakeDone);
    world.defaults().setBoolean(MainWindowReadiness::hasCompletedOnboardingKey, onboarded);
    if (permissions) {
        world.companion().grantAllPermissions();
    }
}

// The ready home tab pictured in one voice state (the overlay shown).
QWidget *readyIn(World &world, CompanionVoiceState voice)
{
    setUpSignedIn(world, true, true, true);
    world.companion().manager().startOnboarding();
    PemoMainWindowView &view = world.view();
    MainWindowReadiness readiness = view.readiness();
    readiness.voiceState = voice;
    view.homeTab()->render(readiness);
    return &view;
}

// Signed in and ready, after a Spanish question to the on-device recogniser that could not be heard.
void questionNotHeard(World &world)
{
    setUpSignedIn(world, true, true, true);
    world.companion().manager().startCompanion();
    world.scheduler().runPending();
    world.companion().dictation->fail(VoiceInputNotice::onDeviceEnglishOnly());
    world.scheduler().runPending();
}

FakeUpdater &fakeUpdater(World &world)
{
    return *static_cast<FakeUpdater *>(world.updater().updaterController());
}

// The updater in one of its states, a check allowed.
void updaterIn(World &world, const QString &state)
{
    fakeUpdater(world).setCanCheckForUpdates(true);
    if (state == QLatin1String("checking")) {
        world.updater().checkForUpdates();
    } else if (state == QLatin1String("update-available")) {
        Q_EMIT fakeUpdater(world).didFindValidUpdate(
            { QStringLiteral("2.3.1"), QStringLiteral("231"), QUrl(QStringLiteral("https://example.com/pemo/2.3.1")) });
    } else if (state == QLatin1String("update-available-no-page")) {
        Q_EMIT fakeUpdater(world).didFindValidUpdate({ QStringLiteral("2.3.1"), QStringLiteral("231") });
    } else if (state == QLatin1String("up-to-date")) {
        Q_EMIT fakeUpdater(world).didNotFindUpdate();
    } else if (state == QLatin1String("failed")) {
        Q_EMIT fakeUpdater(world).failedToDownloadUpdate({}, QStringLiteral("The update feed could not be reached."));
    }
}

// The settings tab's whole column of cards, unclipped by the window, on the window's colour.
QWidget *settingsCards(World &world)
{
    PemoMainWindowView &view = world.view();
    view.setSelectedTab(PemoMainWindowView::MainWindowTab::settings);
    view.show();
    QWidget *column = view.findChild<QWidget *>(QStringLiteral("settings.content"))->parentWidget();
    column->setAutoFillBackground(true);
    QPalette background = column->palette();
    background.setColor(QPalette::Window, MainWindowPalette::panelSurface());
    column->setPalette(background);
    column->resize(column->width(), column->sizeHint().height());
    return column;
}

ShortcutRecorderView &recorderView(World &world)
{
    return *world.view().findChild<ShortcutRecorderView *>();
}

// The tray panel over this world's companion: a window of its own, gone with the world's main window view.
QWidget *panelIn(World &world)
{
    auto *source = new CompanionManagerPanelSource(world.companion().manager());
    CompanionPanelView::Services services;
    services.permissions = &world.companion().permissions;
    services.presentPermissionAssistant = [](PemoPermissionAssistantPanel) {
    };
    services.activateApplication = [] {
    };
    services.terminateApplication = [] {
    };
    auto *panel = new CompanionPanelView(
        *source, world.auth(), services, [] {}, &world.view());
    source->setParent(panel);
    panel->setWindowFlag(Qt::Window);
    panel->resize(MenuBarPanelManager::panelWidth, panel->sizeHint().height());
    return panel;
}

const bool registered = [] {
    using Gallery::add;
    using Gallery::addWithDarkVariant;
    add({ "home", "not-configured", [](World &world) -> QWidget * {
             world.configure(false);
             world.startAuth();
             return &world.view();
         } });
    add({ "home", "syncing", [](World &world) -> QWidget * {
             return &world.view();
         } });
    addWithDarkVariant({ "home", "signin", [](World &world) -> QWidget * {
                            world.startAuth();
                            return &world.view();
                        } });
    add({ "home", "signin-filled", [](World &world) -> QWidget * {
             world.startAuth();
             fill(world, World::email, World::password);
             return &world.view();
         } });
    add({ "home", "signin-error", [](World &world) -> QWidget * {
             world.startAuth();
             fill(world, World::email, QStringLiteral("wrong"));
             QCoro::waitFor(world.auth().signIn(World::email, QStringLiteral("wrong")));
             return &world.view();
         } });
    add({ "home", "signin-busy", [](World &world) -> QWidget * {
             world.startAuth();
             fill(world, World::email, World::password);
             // Pictured while the request is out: the service keeps it unanswered.
             world.server().setHoldingSignIns(true);
             world.view().homeTab()->authenticationForm()->submitAuthenticationForm();
             world.waitFor([&world] { return world.auth().isPerformingAuthenticationRequest(); });
             return &world.view();
         } });
    add({ "home", "signin-google", [](World &world) -> QWidget * {
             world.startAuth();
             world.view().findChild<QAbstractButton *>(QStringLiteral("auth.google"))->click();
             world.waitFor([&world] { return world.auth().isAwaitingGoogleSignIn(); });
             return &world.view();
         } });
    add({ "home", "signin-google-interrupted", [](World &world) -> QWidget * {
             // Google waits in the browser while a page floods the callback address: the form says that alone, and
             // Continue with Google starts again.
             world.startAuth();
             world.view().findChild<QAbstractButton *>(QStringLiteral("auth.google"))->click();
             world.waitFor([&world] { return world.auth().isAwaitingGoogleSignIn(); });
             for (int i = 0; i <= AuthManager::maximumExchangesPerFlowPerMinute; ++i) {
                 QCoro::waitFor(world.auth().routeIncomingURL(QUrl(QStringLiteral("pemo://auth-callback?code=")
                     + QUuid::createUuid().toString(QUuid::WithoutBraces))));
             }
             return &world.view();
         } });
    add({ "home", "signin-keyboard", [](World &world) -> QWidget * {
             // Reached by Tab: the focus ring on "Create account".
             world.startAuth();
             PemoMainWindowView &view = world.view();
             view.show();
             view.activateWindow();
             if (!QTest::qWaitForWindowActive(&view)) {
                 return nullptr;
             }
             view.findChild<QWidget *>(QStringLiteral("auth.modeToggle"))->setFocus(Qt::TabFocusReason);
             return &view;
         } });
    add({ "home", "signup-error", [](World &world) -> QWidget * {
             world.startAuth();
             world.view().homeTab()->authenticationForm()->toggleAuthenticationMode();
             fill(world, World::email, QStringLiteral("short"));
             QCoro::waitFor(world.auth().signUp(World::email, QStringLiteral("short")));
             return &world.view();
         } });
    add({ "home", "signup", [](World &world) -> QWidget * {
             world.startAuth();
             world.view().homeTab()->authenticationForm()->toggleAuthenticationMode();
             return &world.view();
         } });
    add({ "home", "reset-sent", [](World &world) -> QWidget * {
             world.startAuth();
             fill(world, World::email, QString());
             QCoro::waitFor(world.auth().sendPasswordReset(World::email));
             return &world.view();
         } });
    add({ "home", "recovery", [](World &world) -> QWidget * {
             world.startAuth();
             QCoro::waitFor(world.auth().sendPasswordReset(World::email));
             PemoMainWindowView &view = world.view();
             const QString code
                 = world.server().issueAuthCode(World::email, world.server().recoveryRequests().last().codeChallenge);
             QCoro::waitFor(world.auth().handleIncomingURL(QUrl(QStringLiteral("pemo://auth-callback?code=") + code)));
             return &view;
         } });
    add({ "home", "intake", [](World &world) -> QWidget * {
             setUpSignedIn(world, false, false, false);
             return &world.view();
         } });
    add({ "home", "intake-second-sign-in-unused", [](World &world) -> QWidget * {
             // A sign-up's confirmation link and a reset link came back within one slow exchange: the first signed in,
             // and the window says which account over the questionnaire, and that the second was not used.
             world.startAuth();
             const QString newcomer = QStringLiteral("newcomer@example.test");
             world.server().setEmailConfirmationRequired(true);
             QCoro::waitFor(world.auth().signUp(newcomer, World::password));
             QCoro::waitFor(world.auth().sendPasswordReset(World::email));
             const QUrl signUpLink = world.server().emailLink(world.server().signUpRequests().last());
             const QUrl resetLink = world.server().emailLink(world.server().recoveryRequests().last());
             world.server().setHoldingCodeExchanges(true);
             auto confirming = world.auth().routeIncomingURL(signUpLink);
             world.waitFor([&world] { return world.server().heldCodeExchangeCount() == 1; });
             auto resetting = world.auth().routeIncomingURL(resetLink);
             world.server().setHoldingCodeExchanges(false);
             world.server().releaseHeldCodeExchanges();
             world.waitFor([&world] { return world.auth().signedInMeanwhileNotice().has_value(); });
             return &world.view();
         } });
    add({ "home", "intake-keyring", [](World &world) -> QWidget * {
             // Signed in from the browser while the keyring's unlock prompt waits: the window says so over the intake.
             setUpSignedIn(world, false, false, false);
             world.keyring().setHolding(true);
             world.signIn();
             world.scheduler().advance(PemoAuthLocalStorage::keyringWaitNoticeDelay);
             return &world.view();
         } });
    add({ "home", "permissions", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, false, false);
             return &world.view();
         } });
    add({ "home", "ready-to-start", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, false);
             return &world.view();
         } });
    add({ "home", "ready", [](World &world) -> QWidget * {
             return readyIn(world, CompanionVoiceState::idle);
         } });
    add({ "home", "listening", [](World &world) -> QWidget * {
             return readyIn(world, CompanionVoiceState::listening);
         } });
    add({ "home", "processing", [](World &world) -> QWidget * {
             return readyIn(world, CompanionVoiceState::processing);
         } });
    // The last question could not be heard: the reason beneath the status.
    add({ "home", "voice-problem", [](World &world) -> QWidget * {
             questionNotHeard(world);
             return &world.view();
         } });
    add({ "home", "ready-hidden", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, true);
             world.companion().manager().setCursorVisibilityMode(CursorVisibilityMode::hiddenUntilActive);
             return &world.view();
         } });
    add({ "home", "settings-not-saved", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, true);
             // The disk is full: the write fails and the window says so.
             const FileSizeLimit fullDisk(16);
             world.defaults().setString(QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm"));
             world.defaults().sync();
             return &world.view();
         } });
    add({ "home", "settings-file-kept-aside", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, true);
             // Another program damaged the settings file: it is kept aside and the settings in use written.
             QFile file(world.defaults().filePath());
             file.open(QIODevice::WriteOnly | QIODevice::Truncate);
             file.write("[Gen");
             file.close();
             world.defaults().setString(QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm"));
             world.defaults().sync();
             return &world.view();
         } });
    add({ "home", "settings-folder-kept-aside", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, true);
             // A folder took the settings file's place: it is moved aside and the settings in use written.
             const QString settings = world.defaults().filePath();
             QFile::remove(settings);
             QDir().mkdir(settings);
             world.defaults().setString(QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm"));
             world.defaults().sync();
             return &world.view();
         } });
    add({ "home", "settings-link-missing", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, true);
             // The settings file links into a folder that is not mounted: nothing is written there.
             const QString settings = world.defaults().filePath();
             QFile::remove(settings);
             QFile::link(QFileInfo(settings).absolutePath() + QStringLiteral("/dotfiles/Pemo.conf"), settings);
             world.defaults().setString(QStringLiteral("selectedPersonalityPreset"), QStringLiteral("warm"));
             world.defaults().sync();
             return &world.view();
         } });
    add({ "home", "permissions-missing", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, false, true);
             world.companion().permissions.microphone = true;
             world.companion().permissions.screenCapture = true;
             world.companion().manager().refreshAllPermissions();
             return &world.view();
         } });
    add({ "home", "permissions-install", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, false, false);
             world.companion().installLocation = InstallLocationStatus::elsewhere;
             world.companion().manager().refreshAllPermissions();
             return &world.view();
         } });
    add({ "home", "permissions-all-ready", [](World &world) -> QWidget * {
             // Every row granted, but push-to-talk cannot run: the screen stays, and the reason is the header's
             // subtitle. The monitor fails from its first start, as the grants arrive.
             setUpSignedIn(world, true, false, true);
             world.companion().keys.nextStartResult = KeyEventSource::StartResult::creationFailed;
             world.companion().grantAllPermissions();
             world.companion().manager().refreshAllPermissions();
             return &world.view();
         } });
    for (const char *state : { "checking", "update-available", "update-available-no-page", "up-to-date", "failed" }) {
        add({ "home", QStringLiteral("ready-update-") + QLatin1String(state), [state](World &world) -> QWidget * {
                 setUpSignedIn(world, true, true, true);
                 updaterIn(world, QLatin1String(state));
                 return &world.view();
             } });
    }
    addWithDarkVariant({ "settings", "top", [](World &world) -> QWidget * {
                            setUpSignedIn(world, true, true, true);
                            world.view().setSelectedTab(PemoMainWindowView::MainWindowTab::settings);
                            return &world.view();
                        } });
    for (const char *state : { "idle", "checking", "update-available", "update-available-no-page", "failed" }) {
        add({ "settings", QStringLiteral("cards-update-") + QLatin1String(state), [state](World &world) -> QWidget * {
                 setUpSignedIn(world, true, false, true);
                 world.companion().permissions.microphone = true;
                 world.companion().permissions.inputMonitoring = true;
                 world.companion().manager().refreshAllPermissions();
                 if (QLatin1String(state) != QLatin1String("idle")) {
                     updaterIn(world, QLatin1String(state));
                 }
                 return settingsCards(world);
             } });
    }
    // On the qt6ct dark desktop: the sign-in form, and what the window shows after it.
    for (const char *state : { "signin", "ready" }) {
        Gallery::addQt6ctDarkVariantOf(QStringLiteral("home"), QLatin1String(state));
    }
    Gallery::addQt6ctDarkVariantOf(QStringLiteral("settings"), QStringLiteral("top"));
    // With qt6ct's style sheets ticked too: the sign-in form's fields, the e-mail field focused and then filled.
    for (const char *state : { "signin", "signin-filled" }) {
        Gallery::addQt6ctDarkVariantOf(QStringLiteral("home"), QLatin1String(state), true);
    }
    add({ "settings", "cards-signed-out-error", [](World &world) -> QWidget * {
             world.startAuth();
             QCoro::waitFor(world.auth().signIn(World::email, QStringLiteral("wrong")));
             return settingsCards(world);
         } });
    add({ "settings", "cards-signed-out-unsaved", [](World &world) -> QWidget * {
             // Signed out while the settings file cannot be written: a restart may sign in again, and the card says so.
             setUpSignedIn(world, true, true, true);
             const FileSizeLimit fullDisk(16);
             QCoro::waitFor(world.auth().signOut());
             return settingsCards(world);
         } });
    add({ "settings", "recording", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, true);
             world.view().setSelectedTab(PemoMainWindowView::MainWindowTab::settings);
             recorderView(world).recorder().startShortcutRecording();
             return &world.view();
         } });
    add({ "settings", "recording-refused", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, true);
             world.view().setSelectedTab(PemoMainWindowView::MainWindowTab::settings);
             PushToTalkShortcutRecorder &recorder = recorderView(world).recorder();
             recorder.startShortcutRecording();
             recorder.commitRecordedShortcut(0, 40, QStringLiteral("k"));
             return &world.view();
         } });
    // The refusals of keys the recorder cannot take: a chord another program holds, a key the shortcut cannot name,
    // Shift alone with a key that types.
    using RefusedKey = PushToTalkShortcutRecorder::KeyEvent;
    const std::pair<const char *, RefusedKey> refusals[] = {
        { "recording-refused-taken", { RefusedKey::Type::keyDown, quint16(17), 0xC0000, QStringLiteral("t"), false } },
        { "recording-refused-unusable-key", { RefusedKey::Type::keyDown, std::nullopt, 0x40000, std::nullopt, true } },
        { "recording-refused-shift-typing",
            { RefusedKey::Type::keyDown, quint16(40), 0x20000, QStringLiteral("k"), true } },
    };
    for (const auto &[name, key] : refusals) {
        add({ "settings", QLatin1String(name), [key](World &world) -> QWidget * {
                 setUpSignedIn(world, true, true, true);
                 world.view().setSelectedTab(PemoMainWindowView::MainWindowTab::settings);
                 PushToTalkShortcutRecorder &recorder = recorderView(world).recorder();
                 recorder.startShortcutRecording();
                 recorder.handleShortcutRecorderEvent(key);
                 return &world.view();
             } });
    }
    add({ "settings", "recorded", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, true);
             world.view().setSelectedTab(PemoMainWindowView::MainWindowTab::settings);
             world.companion().manager().setPushToTalkShortcut({ 0x60000, 35, QStringLiteral("p") });
             return &world.view();
         } });
    add({ "settings", "end", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, true);
             world.view().setSelectedTab(PemoMainWindowView::MainWindowTab::settings);
             auto *scroll = world.view().findChild<QAbstractScrollArea *>(QStringLiteral("settings.scroll"));
             world.view().show();
             scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
             return &world.view();
         } });
    addWithDarkVariant({ "panel", "ready", [](World &world) -> QWidget * {
                            setUpSignedIn(world, true, true, true);
                            return panelIn(world);
                        } });
    // The last question could not be heard: a Spanish question to the on-device recogniser.
    add({ "panel", "voice-problem", [](World &world) -> QWidget * {
             questionNotHeard(world);
             return panelIn(world);
         } });
    // Opened, then Tab: the focus ring on its first control.
    add({ "panel", "keyboard", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, true);
             QWidget *panel = panelIn(world);
             panel->show();
             panel->activateWindow();
             if (!QTest::qWaitForWindowActive(panel)) {
                 return nullptr;
             }
             panel->setFocus(Qt::OtherFocusReason);
             QTest::keyClick(panel, Qt::Key_Tab);
             return panel;
         } });
    // The same beside the pointer, when the main window is not open at its home.
    add({ "card", "voice-problem", [](World &world) -> QWidget * {
             questionNotHeard(world);
             struct Card : QObject {
                 FakeCursorLocator cursor;
                 FakeCompositingDetector compositor;
                 std::unique_ptr<CompanionResponseOverlayManager> manager;
             };
             auto *card = new Card;
             card->setParent(&world.view());
             card->cursor.position = QPoint(400, 300);
             card->cursor.screens = { { QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080) } };
             card->manager
                 = std::make_unique<CompanionResponseOverlayManager>(card->cursor, card->compositor, world.scheduler());
             const AssistantLanguageOption language = world.companion().manager().selectedAssistantLanguageOption();
             const std::optional<LocalizedText> problem = world.companion().manager().voiceInputProblem();
             if (!problem) {
                 return nullptr;
             }
             card->manager->showPinnedResponse(VoiceInputNotice::notHeardParagraph(*problem).in(language), language);
             world.scheduler().advance(std::chrono::seconds(1)); // the card's spring in
             return card->manager->overlayPanel();
         } });
    add({ "panel", "signed-out", [](World &world) -> QWidget * {
             world.startAuth();
             return panelIn(world);
         } });
    return true;
}();

} // namespace
