/*
 * Builds a fresh world for each gallery picture: a loopback auth server on the virtual scheduler's
 * clock, an auth manager and companion doubles over it, and a main window view made on demand. It
 * tears the world down in an order that lets held requests finish first. Screens collect in a
 * static registry, and dark and qt6ct variants are derived from entries registered earlier. visit
 * makes one world per picture, shows and settles the widget, hands it over, then ends pending
 * requests before the world goes.
 */
#include "Gallery.h"

#include "design/DSAnimatedValue.h"
#include "design/DSPalette.h"
#include "mainwindow/SidebarButton.h"
#include "support/DarkDesktop.h"
#include "support/FakeHostedAuthClient.h"
#include "support/FakeWebAuthenticationSession.h"
#include "support/Qt6ctDarkDesktop.h"

#include <QTest>

#include <optional>

namespace Gallery {

World::World()
{
    m_server.start();
    // The server stamps times from virtual time, not wall time, so its answers follow the
    // scheduler.
    m_server.setClock([this] { return m_scheduler.currentDateTime(); });
    m_server.addUser(email, password);
    // A later configure(false) replaces the auth manager and companion built here.
    configure(true);
}

World::~World()
{
    // std::exchange empties m_atEnd first, so releases already run by endRequests are not run
    // again.
    for (const auto &[release, ended] : std::exchange(m_atEnd, {})) {
        release();
        waitFor(ended);
    }
    // A sign-in pictured while it waits ends before its world does.
    if (m_server.releaseHeldSignIns() > 0 && m_auth) {
        waitFor([this] { return !m_auth->isPerformingAuthenticationRequest(); });
    }
    // So does a keyring pictured while it waits for its unlock.
    if (m_keyring->waitingCount() > 0) {
        m_keyring->setHolding(false);
        if (m_auth && m_auth->configuredSupabaseClient()) {
            QCoro::waitFor(m_auth->configuredSupabaseClient()->persisted());
        }
    }
    // Order matters: the view holds the companion's manager and the auth manager, and the
    // companion is built over the auth manager. All three go before the server, scheduler and
    // keyring they use.
    m_view.reset();
    m_companion.reset();
    m_auth.reset();
}

void World::configure(bool hostedAuth, const QVariantMap &moreInfo)
{
    std::shared_ptr<HostedAuthClient> client;
    // insert overwrites, so with hostedAuth a SupabaseURL passed in moreInfo is replaced by the
    // loopback one.
    QVariantMap info = moreInfo;
    if (hostedAuth) {
        info.insert(QStringLiteral("SupabaseURL"), m_server.baseUrl().toString());
        info.insert(QStringLiteral("SupabaseAnonKey"), FakeHostedAuthServer::anonKey);
        info.insert(QStringLiteral("SupabaseAuthRedirectURL"), QStringLiteral("pemo://auth-callback"));
        // Without hostedAuth the client stays null and the auth manager is built with none.
        client = makeFakeHostedAuthClient(m_server, m_scheduler, m_network, m_keyring);
    }
    m_environment.setInfoPlist(info);
    // The old view and companion refer to the auth manager about to be replaced, so they go first.
    m_view.reset();
    m_companion.reset();
    // Google's page is only pictured as waiting in the browser.
    m_auth = std::make_unique<AuthManager>(std::move(client), m_scheduler,
        FakeWebAuthenticationSession::factory(std::make_shared<FakeWebAuthenticationSession::Log>()));
    m_companion = std::make_unique<CompanionManagerDoubles>(m_scheduler, *m_auth);
}

void World::startAuth()
{
    m_auth->start();
    waitFor([this] { return !m_auth->isLoadingInitialSession(); });
}

void World::signIn()
{
    // Runs an event loop until the sign-in coroutine finishes; the loopback server answers
    // meanwhile.
    QCoro::waitFor(m_auth->signIn(email, password));
}

PemoMainWindowView &World::view()
{
    // Built once and reused; configure resets it, so the next call builds a view over the new
    // managers.
    if (!m_view) {
        PemoMainWindowView::Services services;
        // Quitting, opening URLs and the permission assistant do nothing here.
        services.terminateApplication = [] {
        };
        services.openURL = [](const QUrl &) {
        };
        services.permissions = &m_companion->permissions;
        services.presentPermissionAssistant = [](PemoPermissionAssistantPanel) {
        };
        m_view = std::make_unique<PemoMainWindowView>(m_companion->manager(), *m_auth, m_updater, services);
    }
    return *m_view;
}

bool World::waitFor(const std::function<bool()> &condition)
{
    // Times out after 10000 ms and returns false if the condition never held.
    return QTest::qWaitFor(condition, 10000);
}

void World::atEnd(std::function<void()> release, std::function<bool()> ended)
{
    m_atEnd.emplace_back(std::move(release), std::move(ended));
}

void World::endRequests()
{
    for (const auto &[release, ended] : std::exchange(m_atEnd, {})) {
        release();
        waitFor(ended);
    }
    m_server.releaseHeldSignIns();
    if (m_auth) {
        // A Google sign-in stays pending until the world goes, so it counts as ended here.
        waitFor([this] { return !m_auth->isPerformingAuthenticationRequest() || m_auth->isAwaitingGoogleSignIn(); });
    }
}

void settle()
{
    // Handling posted events can post new layout requests, so three rounds let those run as well.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

QList<Screen> &registry()
{
    // A function-local static is constructed on first use, so registrations made from other files'
    // static initializers find it ready.
    static QList<Screen> screens;
    return screens;
}

bool add(Screen screen)
{
    registry().append(std::move(screen));
    // Always true, so a registration can initialize a namespace-scope variable.
    return true;
}

bool addWithDarkVariant(Screen screen)
{
    // For example, "home"/"ready" also registers "home"/"ready-dark" with darkDesktop set.
    Screen dark = screen;
    dark.state += QStringLiteral("-dark");
    dark.darkDesktop = true;
    return add(std::move(screen)) && add(std::move(dark));
}

bool addQt6ctDarkVariantOf(const QString &screen, const QString &state, bool styleSheets)
{
    for (const Screen &known : std::as_const(registry())) {
        // Only a plain entry matches, so a variant is never derived from another variant; the
        // first match wins.
        if (known.screen == screen && known.state == state && !known.darkDesktop && !known.qt6ctDarkDesktop) {
            Screen variant = known;
            variant.state += styleSheets ? QStringLiteral("-qt6ct-dark-style-sheets") : QStringLiteral("-qt6ct-dark");
            variant.qt6ctDarkDesktop = true;
            variant.qt6ctStyleSheets = styleSheets;
            // The original show is copied because `known` refers into the registry, which add
            // appends to.
            variant.show = [show = known.show](World &world) -> QWidget * {
                world.view().show();
                if (!QTest::qWaitForWindowExposed(&world.view())) {
                    return nullptr;
                }
                settle(); // the first state is laid out and drawn
                QWidget *shown = show(world);
                // What the change of state fades (a sidebar tab's tint) has settled.
                const auto fading = [&world] {
                    for (const SidebarButton *button : world.view().findChildren<SidebarButton *>()) {
                        for (const DSAnimatedValue *value : button->findChildren<DSAnimatedValue *>()) {
                            if (value->isAnimating()) {
                                return true;
                            }
                        }
                    }
                    return false;
                };
                // Returns null if the tint never settles within the wait, so visit reports false.
                return world.waitFor([&] { return !fading(); }) ? shown : nullptr;
            };
            return add(std::move(variant));
        }
    }
    // qFatal ends the program, so an unknown state stops registration; the return is never
    // reached.
    qFatal("pemo gallery: no state %s-%s to picture on the qt6ct desktop", qPrintable(screen), qPrintable(state));
    return false;
}

const QList<Screen> &screens()
{
    return registry();
}

bool visit(const Screen &screen, AssistantLanguageOption language, const std::function<void(QWidget *)> &look)
{
    // The dark desktop stays for the whole visit, including the settle after the world is
    // destroyed.
    std::optional<DarkDesktop> darkDesktop;
    if (screen.darkDesktop) {
        darkDesktop.emplace();
    }
    if (screen.qt6ctDarkDesktop) {
        // As the application does when it starts: the theme then leaves the design's palette alone.
        DSPalette::applyToApplication();
    }
    {
        World world;
        world.companion().manager().setAssistantLanguage(language);
        QWidget *widget = screen.show(world);
        // Returning here still destroys the world, whose destructor releases what it holds.
        if (!widget) {
            return false;
        }
        widget->show();
        if (!QTest::qWaitForWindowExposed(widget)) {
            return false;
        }
        settle();
        look(widget);
        world.endRequests();
    }
    // Requests the world left unanswered fail now, and what waited for them ends.
    settle();
    return true;
}

bool isOfThisDesktop(const Screen &screen)
{
    // On a plain desktop, only screens with both qt6ct flags false match, dark-desktop ones
    // included.
    return screen.qt6ctDarkDesktop == Qt6ctDarkDesktop::isActive()
        && screen.qt6ctStyleSheets == Qt6ctDarkDesktop::hasStyleSheets();
}

QList<Screen> screensOfThisDesktop()
{
    QList<Screen> chosen;
    for (const Screen &screen : std::as_const(registry())) {
        if (isOfThisDesktop(screen)) {
            chosen.append(screen);
        }
    }
    return chosen;
}

} // namespace Gallery
