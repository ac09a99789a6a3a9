#pragma once

#include "account/AuthManager.h"
#include "mainwindow/PemoMainWindowView.h"
#include "services/AppUpdaterManager.h"
#include "support/CompanionManagerDoubles.h"
#include "support/FakeHostedAuthServer.h"
#include "support/FakeSecretStore.h"
#include "support/FakeUpdater.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QNetworkAccessManager>

#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

// The gallery renders every screen state of the windows, in both languages, to PNG files for a person to review.
// A screen state is a name pair and a function that brings a fresh world (bundle, settings, managers over doubles,
// the loopback auth service) into that state and returns the widget to picture. Screens register themselves from
// their own source files with Gallery::add, so a new screen is one more entry in its own file.
namespace Gallery {

// One world per picture: nothing carries over from the previous one.
class World
{
public:
    World();
    ~World();

    // The bundle configures the loopback auth service (or nothing, for the not-configured states), and `moreInfo`.
    void configure(bool hostedAuth, const QVariantMap &moreInfo = {});
    AuthManager &auth() { return *m_auth; }
    CompanionManagerDoubles &companion() { return *m_companion; }
    AppUpdaterManager &updater() { return m_updater; }
    FakeHostedAuthServer &server() { return m_server; }
    UserDefaults &defaults() { return m_environment.defaults(); }
    FakeSecretStore &keyring() { return *m_keyring; }
    VirtualScheduler &scheduler() { return m_scheduler; }

    // Starts the auth manager and waits for its first session state.
    void startAuth();
    // A session of a user who signed in on the service.
    void signIn();
    // The main window view over this world's managers, built once.
    PemoMainWindowView &view();
    // Runs the event loop until `condition` holds (the loopback service answers meanwhile).
    bool waitFor(const std::function<bool()> &condition);
    // Ends what a state left in flight, before the world goes: the service answers the sign-ins it holds, and the
    // request is waited for, but for a Google sign-in, which waits in the browser until the world goes.
    void endRequests();
    // What a state holds in flight past its picture (a request the service keeps unanswered): endRequests() calls
    // `release` and waits until `ended` holds.
    void atEnd(std::function<void()> release, std::function<bool()> ended);

    static inline const QString email = QStringLiteral("ada@example.test");
    static inline const QString password = QStringLiteral("correct horse 42");

private:
    TestEnvironment m_environment;
    VirtualScheduler m_scheduler;
    QNetworkAccessManager m_network;
    FakeHostedAuthServer m_server;
    std::shared_ptr<FakeSecretStore> m_keyring = std::make_shared<FakeSecretStore>();
    AppUpdaterManager m_updater { std::make_unique<FakeUpdater>() };
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<CompanionManagerDoubles> m_companion;
    std::unique_ptr<PemoMainWindowView> m_view;
    std::vector<std::pair<std::function<void()>, std::function<bool()>>> m_atEnd;
};

struct Screen {
    QString screen; // "home", "settings", "terms"...
    QString state; // "signin", "ready"...
    // Brings the world into the state (in the language already chosen) and returns what to picture.
    std::function<QWidget *(World &world)> show;
    // Pictured on a desktop with a dark theme (DarkDesktop), to show that Pemo keeps its own light look there.
    bool darkDesktop = false;
    // Pictured by a process on the qt6ct dark desktop (Qt6ctDarkDesktop), which pemo_gallery starts for these.
    bool qt6ctDarkDesktop = false;
    // That desktop with qt6ct's own style sheets ticked as well (a process of its own).
    bool qt6ctStyleSheets = false;
};

// The languages every state is pictured in, with the code its file names end in.
inline const QList<std::pair<AssistantLanguageOption, QString>> languages {
    { AssistantLanguageOption::english, QStringLiteral("en") },
    { AssistantLanguageOption::latinAmericanSpanish, QStringLiteral("es") },
};

// Lets posted layouts and deliveries run, a few rounds, so what was shown is laid out and drawn.
void settle();

bool add(Screen screen);
// `screen` as it is, and once more on a dark desktop as state "<state>-dark".
bool addWithDarkVariant(Screen screen);
// The state `screen`-`state` registered before, once more on the qt6ct dark desktop as "<state>-qt6ct-dark" (with
// its style sheets ticked: "<state>-qt6ct-dark-style-sheets"). The main window is shown before the state is reached,
// as a person meets it, so the state's own widgets are made after the window was set up.
bool addQt6ctDarkVariantOf(const QString &screen, const QString &state, bool styleSheets = false);
const QList<Screen> &screens();
// Whether `screen` is pictured by this process: it runs on the screen's desktop (qt6ct's, with or without its style
// sheets, or another).
bool isOfThisDesktop(const Screen &screen);
// The screens pictured by this process.
QList<Screen> screensOfThisDesktop();
// Brings a fresh world into `screen`'s state in `language`, on the screen's desktop, shows what it returns, lets it
// settle and hands it to `look`. False when the state could not be shown.
bool visit(const Screen &screen, AssistantLanguageOption language, const std::function<void(QWidget *)> &look);
// The state's name, for test listings.
inline void PrintTo(const Screen &screen, std::ostream *out)
{
    *out << screen.screen.toStdString() << '-' << screen.state.toStdString();
}

} // namespace Gallery
