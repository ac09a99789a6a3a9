// The main window's screen states: the home tab along the readiness order, the account form's states, the intake,
// the settings tab and the two sheets.

#include "Gallery.h"

#include "core/UserDefaults.h"
#include "mainwindow/AuthenticationFormView.h"
#include "mainwindow/HomeTabView.h"
#include "mainwindow/MainWindowReadiness.h"

#include <QDialog>
#include <QLineEdit>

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

const bool registered = [] {
    using Gallery::add;
    add({"home", "not-configured", [](World &world) -> QWidget * {
             world.configure(false);
             world.startAuth();
             return &world.view();
         }});
    add({"home", "syncing", [](World &world) -> QWidget * { return &world.view(); }});
    add({"home", "signin", [](World &world) -> QWidget * {
             world.startAuth();
             return &world.view();
         }});
    add({"home", "signin-filled", [](World &world) -> QWidget * {
             world.startAuth();
             fill(world, World::email, World::password);
             return &world.view();
         }});
    add({"home", "signin-error", [](World &world) -> QWidget * {
             world.startAuth();
             fill(world, World::email, QStringLiteral("wrong"));
             QCoro::waitFor(world.auth().signIn(World::email, QStringLiteral("wrong")));
             return &world.view();
         }});
    add({"home", "signin-busy", [](World &world) -> QWidget * {
             world.startAuth();
             fill(world, World::email, World::password);
             // Pictured while the request is out: the service answers only when the loop runs again.
             world.view().homeTab()->authenticationForm()->submitAuthenticationForm();
             world.waitFor([&world] { return world.auth().isPerformingAuthenticationRequest(); });
             return &world.view();
         }});
    add({"home", "signup", [](World &world) -> QWidget * {
             world.startAuth();
             world.view().homeTab()->authenticationForm()->toggleAuthenticationMode();
             return &world.view();
         }});
    add({"home", "reset-sent", [](World &world) -> QWidget * {
             world.startAuth();
             fill(world, World::email, QString());
             QCoro::waitFor(world.auth().sendPasswordReset(World::email));
             return &world.view();
         }});
    add({"home", "recovery", [](World &world) -> QWidget * {
             world.startAuth();
             QCoro::waitFor(world.auth().sendPasswordReset(World::email));
             PemoMainWindowView &view = world.view();
             const QString code =
                 world.server().issueAuthCode(World::email, world.server().recoveryRequests().last().codeChallenge);
             QCoro::waitFor(world.auth().handleIncomingURL(QUrl(QStringLiteral("pemo://auth-callback?code=") + code)));
             return &view;
         }});
    add({"home", "intake", [](World &world) -> QWidget * {
             setUpSignedIn(world, false, false, false);
             return &world.view();
         }});
    add({"home", "permissions", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, false, false);
             return &world.view();
         }});
    add({"home", "ready-to-start", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, false);
             return &world.view();
         }});
    add({"home", "ready", [](World &world) -> QWidget * { return readyIn(world, CompanionVoiceState::idle); }});
    add({"home", "listening",
         [](World &world) -> QWidget * { return readyIn(world, CompanionVoiceState::listening); }});
    add({"home", "processing",
         [](World &world) -> QWidget * { return readyIn(world, CompanionVoiceState::processing); }});
    add({"home", "ready-hidden", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, true);
             world.companion().manager().setCursorVisibilityMode(CursorVisibilityMode::hiddenUntilActive);
             return &world.view();
         }});
    add({"settings", "placeholder", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, true);
             world.view().setSelectedTab(PemoMainWindowView::MainWindowTab::settings);
             return &world.view();
         }});
    add({"terms", "placeholder", [](World &world) -> QWidget * {
             world.startAuth();
             world.view().show();
             world.view().openTermsSheet();
             return world.view().termsSheet();
         }});
    add({"feedback", "placeholder", [](World &world) -> QWidget * {
             setUpSignedIn(world, true, true, true);
             world.view().show();
             world.view().openFeedbackSheet();
             return world.view().feedbackSheet();
         }});
    return true;
}();

} // namespace
