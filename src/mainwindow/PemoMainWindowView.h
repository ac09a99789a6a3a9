#pragma once

#include "core/RawValueEnum.h"
#include "mainwindow/AuthenticationFormView.h"
#include "mainwindow/MainWindowReadiness.h"
#include "mainwindow/MainWindowSlots.h"
#include "permissions/PemoPermissionAssistantPanel.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppInstallLocationManager;
class AppUpdaterManager;
class AuthManager;
class CompanionManager;
class HomeTabView;
class KeyEventSource;
class QStackedWidget;
class SettingsWriteNotice;
class SidebarButton;
class SystemPermissions;

// The one view that fills the main window: a narrow sidebar (Home and Settings, then legal information and quit)
// beside a content column showing the home tab or the settings tab. Once a user is signed in, and until the intake
// has been completed once on this installation, the intake takes the whole window instead of the sidebar and the
// home tab. Built afresh at each showing of the hidden window, so tabs, forms and sheets start over; only
// "hasCompletedRedesignOnboarding" outlives it. Re-renders on every change the companion, the account and the
// intake flag publish. Main thread only.
class PemoMainWindowView : public QWidget
{
    Q_OBJECT

public:
    enum class MainWindowTab { home, settings };
    using AuthenticationMode = AuthenticationFormModel::Mode;
    using AuthenticationField = AuthenticationFormModel::Field;
    enum class FeedbackCategory { bug, idea, question };
    enum class FeedbackField { email, message };

    static constexpr QSize contentSize { 960, 540 };
    static constexpr int sidebarWidth = 56;

    // What the view reaches beyond its three managers; anything left empty takes the application's own.
    struct Services {
        // Ends the application (its termination steps run); by default QCoreApplication::exit(0).
        std::function<void()> terminateApplication;
        // Opens a page in the default browser; by default QDesktopServices.
        std::function<void(const QUrl &)> openURL;
        // By default MainWindowSlots::standard().
        std::optional<MainWindowSlots> slots;
        // By default the auth manager's operations.
        std::optional<AuthenticationFormView::Actions> authActions;
        // What the permission rows' buttons reach: the desktop's grants, the install location and the guidance panel
        // (without them the buttons do nothing).
        SystemPermissions *permissions = nullptr;
        AppInstallLocationManager *installLocation = nullptr;
        std::function<void(PemoPermissionAssistantPanel)> presentPermissionAssistant;
        // The desktop's key source for the shortcut recorder, watching the given native window; without it the
        // recorder sees no key.
        std::function<std::unique_ptr<KeyEventSource>(quint32 window)> shortcutKeySource;
    };

    PemoMainWindowView(CompanionManager &companionManager, AuthManager &authManager,
        AppUpdaterManager &appUpdaterManager, Services services, QWidget *parent = nullptr);
    ~PemoMainWindowView() override;

    CompanionManager &companionManager() const { return *m_companionManager; }
    AuthManager &authManager() const { return *m_authManager; }
    AppUpdaterManager &appUpdaterManager() const { return *m_appUpdaterManager; }
    const MainWindowSlots &mainWindowSlots() const { return m_slots; }
    const Services &services() const { return m_services; }
    const AuthenticationFormView::Actions &authActions() const { return m_authActions; }
    // Builds one piece from its factory; an empty factory gives an empty widget.
    QWidget *makeSlot(const MainWindowSlots::ViewFactory &factory, QWidget *parent);

    MainWindowReadiness readiness() const;
    bool shouldShowRedesignOnboarding() const { return readiness().shouldShowRedesignOnboarding(); }

    MainWindowTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(MainWindowTab tab);
    // The installation-wide intake flag, kept in the user defaults.
    bool hasCompletedRedesignOnboarding() const;
    void setHasCompletedRedesignOnboarding(bool completed);

    // The two sheets: each shown while its flag is true; closing one clears its flag.
    bool showTermsSheet() const { return m_termsSheet != nullptr; }
    bool showFeedbackSheet() const { return m_feedbackSheet != nullptr; }
    QDialog *termsSheet() const { return m_termsSheet; }
    QDialog *feedbackSheet() const { return m_feedbackSheet; }
    // `opener` is the control that asked for the sheet: the keyboard focus returns to it when the sheet closes (to
    // where the focus was, when none is given).
    void openTermsSheet(QWidget *opener = nullptr);
    void openFeedbackSheet(QWidget *opener = nullptr);

    void quitApplication();
    void openURL(const QUrl &url);

    HomeTabView *homeTab() const { return m_homeTab; }
    // The home tab is the page on screen (not the settings, not the intake that takes its place).
    bool showsHome() const;
    QWidget *settingsPage() const { return m_settingsPage; }
    QWidget *onboardingIntakeHost() const { return m_intakeHost; }
    QWidget *sidebar() const { return m_sidebar; }

    void render();

Q_SIGNALS:
    // The selected tab changed (not emitted for the initial tab).
    void selectedTabChanged(PemoMainWindowView::MainWindowTab tab);
    // The view went off screen (its window closed, or it was replaced).
    void disappeared();

protected:
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildSidebar();
    // A sidebar tab's own action: shows its page, with the keyboard focus on the tab.
    void chooseTab(SidebarButton *button, MainWindowTab tab);
    // Moves the home header below the floating settings-write notice while it shows, so it covers no face.
    void makeRoomForSettingsWriteNotice();
    QWidget *buildSettingsPage();
    void openSheet(QPointer<QDialog> &sheet, const MainWindowSlots::SheetFactory &factory, QWidget *opener);
    // Before the content shows another page: the focus on the page that goes would otherwise pass to the new page's
    // first control, unseen, where the next key would act on it.
    // True when the focus is to go to the incoming page once it shows.
    bool keepFocusOffIncomingPage();
    QWidget *restingPlace() const;
    // Where the focus goes back to when the window has none to return to: where the user last was, or else a place
    // that acts on no key.
    void returnFocus(QWidget *place, Qt::FocusReason reason);

    CompanionManager *m_companionManager;
    AuthManager *m_authManager;
    AppUpdaterManager *m_appUpdaterManager;
    Services m_services;
    MainWindowSlots m_slots;
    AuthenticationFormView::Actions m_authActions;
    MainWindowTab m_selectedTab = MainWindowTab::home;

    QWidget *m_sidebar = nullptr;
    SidebarButton *m_homeButton = nullptr;
    SidebarButton *m_settingsButton = nullptr;
    SidebarButton *m_termsButton = nullptr;
    SidebarButton *m_quitButton = nullptr;
    QStackedWidget *m_content = nullptr;
    HomeTabView *m_homeTab = nullptr;
    QWidget *m_settingsPage = nullptr;
    QWidget *m_intakeHost = nullptr;
    SettingsWriteNotice *m_settingsWriteNotice = nullptr;
    QPointer<QDialog> m_termsSheet;
    QPointer<QDialog> m_feedbackSheet;
    // The last control in this view that held the keyboard focus.
    QPointer<QWidget> m_userPlace;
    bool m_wasActive = false;
};

template<> struct RawValues<PemoMainWindowView::MainWindowTab> {
    static constexpr std::array<std::pair<PemoMainWindowView::MainWindowTab, const char *>, 2> cases { {
        { PemoMainWindowView::MainWindowTab::home, "home" },
        { PemoMainWindowView::MainWindowTab::settings, "settings" },
    } };
};

template<> struct RawValues<PemoMainWindowView::FeedbackCategory> {
    static constexpr std::array<std::pair<PemoMainWindowView::FeedbackCategory, const char *>, 3> cases { {
        { PemoMainWindowView::FeedbackCategory::bug, "bug" },
        { PemoMainWindowView::FeedbackCategory::idea, "idea" },
        { PemoMainWindowView::FeedbackCategory::question, "question" },
    } };
};
