#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class AppUpdaterManager;
class AuthManager;
class CompanionMainWindowManager;
class LoginItem;
class MenuBarPanelManager;

// The application's delegate: runs the start-up sequence and answers the life-cycle events (becoming active,
// reopen, incoming callback URLs, termination). It owns the panel manager and the main-window manager once
// launch has made them; the long-lived managers themselves are assembled by main and handed in. Main thread.
class QWindow;

class CompanionAppDelegate : public QObject
{
    Q_OBJECT

public:
    // What launch and the life-cycle events act on. The companion engine is reached through three calls so that
    // the sequence can be exercised with doubles.
    struct Parts {
        AuthManager *authManager = nullptr;
        AppUpdaterManager *appUpdaterManager = nullptr;
        // The launch's move check: offers the move into ~/Applications when it applies; true when the copy was
        // installed and started, so this process is about to quit.
        std::function<bool()> moveToApplicationsIfOffered;
        LoginItem *loginItem = nullptr;
        std::function<void()> startCompanion;
        std::function<void()> stopCompanion;
        std::function<void()> refreshAllPermissions;
        // Sets up analytics and records "app_opened".
        std::function<void()> setUpAnalytics;
        std::function<std::unique_ptr<MenuBarPanelManager>()> makeMenuBarPanelManager;
        std::function<std::unique_ptr<CompanionMainWindowManager>()> makeMainWindowManager;
        // Brings the process's windows forward, ignoring other applications.
        std::function<void()> activateApplication;
    };

    // Who started this process: the user (from the applications menu, a terminal or a script) or the desktop at
    // login, which passes LoginItem::startedAtLoginArgument.
    enum class LaunchOrigin { user, loginItem };
    static LaunchOrigin launchOrigin(const QStringList &arguments);

    explicit CompanionAppDelegate(Parts parts, QObject *parent = nullptr);
    ~CompanionAppDelegate() override;

    // The start-up sequence. Returns false when it stopped at the move into Applications (this process is about
    // to quit and nothing else was set up).
    bool applicationDidFinishLaunching();
    // Runs the rest of a launch that stopped at the move, when the moved copy never took over; false when
    // launch had already finished.
    bool resumeLaunchAfterFailedMove();
    void applicationDidBecomeActive();
    // After a finished launch. On this desktop the user's own launch is the application becoming active: it shows
    // the main window. A start at login leaves Pemo in the tray, unless no tray is there to reach it through, in
    // which case the window is the way in.
    void applicationDidStart(LaunchOrigin origin, bool isTrayAvailable);
    // The application gained focus in `focusWindow`. Only the main window (or a sheet of it) on screen counts as
    // the application becoming active: the tray icon and the panel never take part, and focus that reaches the main
    // window after the user closed it (its close moves the focus about) must not show it again.
    void applicationGainedFocus(const QWindow *focusWindow);
    // Always true: a reopen shows the main window whether or not one is visible.
    bool applicationShouldHandleReopen();
    // Always false: closing the main window leaves Pemo running in the tray.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    void applicationOpenURLs(const QList<QUrl> &urls);
    void applicationWillTerminate();

    void showMainWindow();
    // Brings a main window that is already shown forward, taking the focus; opens nothing.
    void bringShownMainWindowForward();
    void registerLoginItem();

    MenuBarPanelManager *menuBarPanelManager() const { return m_menuBarPanelManager.get(); }
    CompanionMainWindowManager *mainWindowManager() const { return m_mainWindowManager.get(); }

private:
    void completeLaunch();

    Parts m_parts;
    bool m_launched = false;
    std::unique_ptr<MenuBarPanelManager> m_menuBarPanelManager;
    std::unique_ptr<CompanionMainWindowManager> m_mainWindowManager;
};
