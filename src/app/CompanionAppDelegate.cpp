/*
 * applicationDidFinishLaunching logs the version and may stop at the move check. Otherwise
 * completeLaunch, also reachable once through resumeLaunchAfterFailedMove, sets m_launched and
 * starts the parts in a fixed order. Later life-cycle entry points lead into showMainWindow. That
 * method restores a minimised window, or creates the window, installs fresh content and centres
 * it. Incoming URLs are filtered through AuthManager before anything is shown, and each accepted
 * one is routed in its own coroutine. Empty std::function parts, a null loginItem and factories
 * returning null are skipped, while authManager and appUpdaterManager are dereferenced directly
 * and must be set.
 */
#include "app/CompanionAppDelegate.h"

#include "account/AuthManager.h"
#include "app/CompanionMainWindowManager.h"
#include "app/MenuBarPanelManager.h"
#include "core/Async.h"
#include "core/BundleInfo.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "platform/LoginItem.h"
#include "services/AppUpdaterManager.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

CompanionAppDelegate::CompanionAppDelegate(Parts parts, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{
}

CompanionAppDelegate::~CompanionAppDelegate() = default;

bool CompanionAppDelegate::applicationDidFinishLaunching()
{
    Log::info(QStringLiteral("🎯 Pemo: Starting..."));
    const QVariant version
        = BundleInfo::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString"));
    // Only a string value is printed; anything else is logged as "unknown".
    Log::info(QStringLiteral("🎯 Pemo: Version ")
        + (version.typeId() == QMetaType::QString ? version.toString() : QStringLiteral("unknown")));
    UserDefaults::standard().registerDefaults({ { QStringLiteral("NSInitialToolTipDelay"), 0 } });

    // Returning here leaves m_launched false, which is what lets resumeLaunchAfterFailedMove run
    // the rest of the launch later.
    if (m_parts.moveToApplicationsIfOffered && m_parts.moveToApplicationsIfOffered()) {
        return false; // the copy in ~/Applications is starting and this process quits shortly
    }
    completeLaunch();
    return true;
}

bool CompanionAppDelegate::resumeLaunchAfterFailedMove()
{
    if (m_launched) {
        return false;
    }
    completeLaunch();
    return true;
}

void CompanionAppDelegate::completeLaunch()
{
    // Set first, so a second resume returns false and applicationDidStart acts only after this
    // point.
    m_launched = true;
    if (m_parts.setUpAnalytics) {
        m_parts.setUpAnalytics();
    }
    m_parts.authManager->start();
    if (m_parts.makeMenuBarPanelManager) {
        // A factory that returns null leaves that manager absent; every later use of it checks for
        // null.
        m_menuBarPanelManager = m_parts.makeMenuBarPanelManager();
        if (m_menuBarPanelManager) {
            m_menuBarPanelManager->start();
        }
    }
    if (m_parts.makeMainWindowManager) {
        m_mainWindowManager = m_parts.makeMainWindowManager();
    }
    if (m_parts.startCompanion) {
        m_parts.startCompanion();
    }
    m_parts.appUpdaterManager->start();
    registerLoginItem();
}

CompanionAppDelegate::LaunchOrigin CompanionAppDelegate::launchOrigin(const QStringList &arguments)
{
    // mid(1) skips the program name, so the argument counts only after it. Example: ["pemo",
    // startedAtLoginArgument] gives loginItem.
    return arguments.mid(1).contains(LoginItem::startedAtLoginArgument) ? LaunchOrigin::loginItem : LaunchOrigin::user;
}

void CompanionAppDelegate::applicationDidStart(LaunchOrigin origin, bool isTrayAvailable)
{
    if (!m_launched) {
        return;
    }
    // A login start with a tray shows nothing. Without a tray it falls through to becoming active,
    // which shows the window.
    if (origin == LaunchOrigin::loginItem && isTrayAvailable) {
        Log::info(QStringLiteral("🎯 Pemo: Started at login; waiting in the tray"));
        return;
    }
    applicationDidBecomeActive();
}

void CompanionAppDelegate::applicationDidBecomeActive()
{
    if (m_parts.refreshAllPermissions) {
        m_parts.refreshAllPermissions();
    }
    showMainWindow();
}

void CompanionAppDelegate::applicationGainedFocus(const QWindow *focusWindow)
{
    QWidget *mainWindow = m_mainWindowManager ? m_mainWindowManager->mainWindow() : nullptr;
    // A hidden (closed) main window ends the check here, so focus moved about by its close never
    // shows it again.
    if (!focusWindow || !mainWindow || !mainWindow->isVisible()) {
        return;
    }
    // Walks up the transient parents, so focus in a dialog or sheet whose parent chain reaches the
    // main window also counts.
    for (const QWindow *window = focusWindow; window; window = window->transientParent()) {
        if (window == mainWindow->windowHandle()) {
            applicationDidBecomeActive();
            return;
        }
    }
}

bool CompanionAppDelegate::applicationShouldHandleReopen()
{
    showMainWindow();
    return true;
}

void CompanionAppDelegate::showMainWindow()
{
    if (!m_mainWindowManager) {
        return;
    }
    // For a window already on screen, only a minimised one is restored and activated. A visible,
    // unminimised window is neither raised nor given new content.
    if (QWidget *existing = m_mainWindowManager->mainWindow(); existing && existing->isVisible()) {
        // Qt counts a minimised window as visible; it comes back as it was left, without new content.
        if (m_mainWindowManager->restoreMinimizedMainWindow() && m_parts.activateApplication) {
            m_parts.activateApplication();
        }
        return;
    }
    QWidget *window = m_mainWindowManager->mainWindowCreatingIfNeeded();
    m_mainWindowManager->installMainWindowContent();
    // Centred on the display that holds the pointer, every time it is shown.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen) {
        // The size is read after installMainWindowContent has fixed the window to its new content,
        // so the centring uses the new size.
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    if (m_parts.activateApplication) {
        m_parts.activateApplication();
    }
}

void CompanionAppDelegate::bringShownMainWindowForward()
{
    QWidget *window = m_mainWindowManager ? m_mainWindowManager->mainWindow() : nullptr;
    if (!window || !window->isVisible()) {
        return;
    }
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->raise();
    window->activateWindow();
    if (m_parts.activateApplication) {
        m_parts.activateApplication();
    }
}

void CompanionAppDelegate::applicationOpenURLs(const QList<QUrl> &urls)
{
    // Only a sign-in callback that a sign-in of this app waits for is acted on; any other URL, whatever page
    // opened it, changes nothing on screen (and its content, which may carry a code, is not logged).
    QList<QUrl> callbacks;
    for (const QUrl &url : urls) {
        // Only URLs that some awaited sign-in claims are kept; the log line deliberately leaves
        // out the URL itself.
        if (m_parts.authManager->incomingURLConsumer(url) != AuthManager::IncomingURLConsumer::none) {
            callbacks.append(url);
        } else {
            Log::info(QStringLiteral("🎯 Pemo: ignored an opened URL that is not an awaited sign-in callback"));
        }
    }
    if (callbacks.isEmpty()) {
        return;
    }
    // The window comes forward only once at least one callback was accepted.
    showMainWindow();
    if (m_parts.activateApplication) {
        m_parts.activateApplication();
    }
    for (const QUrl &url : std::as_const(callbacks)) {
        // The delegate may be gone by the time the coroutine runs, so the QPointer is checked
        // before m_parts is read.
        spawn(this, [self = QPointer<CompanionAppDelegate>(this), url]() -> QCoro::Task<> {
            if (!self) {
                co_return;
            }
            AuthManager *auth = self->m_parts.authManager;
            co_await auth->routeIncomingURL(url);
        });
    }
}

void CompanionAppDelegate::applicationWillTerminate()
{
    // Any running Google sign-in is cancelled before the companion is stopped.
    m_parts.authManager->cancelGoogleAuthentication();
    if (m_parts.stopCompanion) {
        m_parts.stopCompanion();
    }
}

void CompanionAppDelegate::registerLoginItem()
{
    // An item that is already enabled is not registered again. registerItem gives a problem text
    // on failure and nothing on success.
    if (!m_parts.loginItem || m_parts.loginItem->status() == LoginItem::Status::enabled) {
        return;
    }
    if (const auto problem = m_parts.loginItem->registerItem()) {
        Log::warning(QStringLiteral("⚠️ Pemo: Failed to register as login item: ") + *problem);
        return;
    }
    Log::info(QStringLiteral("🎯 Pemo: Registered as login item"));
}
