#pragma once

#include "app/CompanionPanelStatus.h"
#include "core/Localized.h"
#include "permissions/PemoPermissionAssistantPanel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AppInstallLocationManager;
class AuthManager;
class CompanionPanelSource;
class PermissionAccessRequests;
class QAbstractButton;
class QLabel;
class SystemPermissions;

class DSBox;
class SettingsWriteNotice;
class DSPlainButton;
namespace CompanionPanelParts {
using PanelButton = DSPlainButton;
using PanelBox = DSBox;
} // namespace CompanionPanelParts

// The content of the tray panel: a 320-wide card that says at a glance whether the companion is usable and
// what to do next. Top to bottom: the blue header with the status word and the close button, the status
// message, then by account, onboarding and permission state the settings rows, the account rows, the
// permission section, the Start button, and the footer. It holds no state of its own: every change published
// by the companion or the account re-renders it in place. Main thread only.
class CompanionPanelView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int width = 320;

    // What the panel's buttons reach outside the two managers.
    struct Services {
        SystemPermissions *permissions = nullptr;
        AppInstallLocationManager *installLocation = nullptr;
        // Opens the desktop's settings with the guidance panel; without it the permission buttons show none.
        std::function<void(PemoPermissionAssistantPanel)> presentPermissionAssistant;
        // Brings the application forward, which shows the main window.
        std::function<void()> activateApplication;
        // Asks the application to quit; by default QCoreApplication::quit.
        std::function<void()> terminateApplication;
    };

    // `onCloseRequested` runs when the close button is pressed; by default it posts "pemoDismissPanel".
    CompanionPanelView(CompanionPanelSource &companion, AuthManager &auth, Services services,
        std::function<void()> onCloseRequested = {}, QWidget *parent = nullptr);
    ~CompanionPanelView() override;

    CompanionPanelStatus status() const;
    // Updates every section from the managers; called on every published change.
    void render();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct PermissionRow;
    struct PermissionSection;
    struct SettingsRows;

    void buildHeader();
    void buildStatusMessage();
    void buildAccountActions();
    void buildStartButton();
    void buildPermissionSection();
    void buildSettingsRows();
    void buildFooter();
    QWidget *padded(QWidget *content, int left, int top, int right, int bottom);

    void renderHeader(const CompanionPanelStatus &status, AssistantLanguageOption language);
    void renderStatusMessage(const CompanionPanelStatus &status, AssistantLanguageOption language);
    void renderAccountActions(const CompanionPanelStatus &status, AssistantLanguageOption language);
    void renderPermissionSection(const CompanionPanelStatus &status, AssistantLanguageOption language);
    void renderSettingsRows(AssistantLanguageOption language);
    void renderFooter(const CompanionPanelStatus &status, AssistantLanguageOption language);

    void requestMicrophone();
    void requestInputMonitoring();
    void requestAccessibility();
    void requestScreenRecording();
    void requestScreenContent();
    void presentPermissionAssistant(PemoPermissionAssistantPanel panel);
    // Needs m_services.permissions.
    PermissionAccessRequests accessRequests();

    QPointer<CompanionPanelSource> m_companion;
    QPointer<AuthManager> m_auth;
    Services m_services;
    std::function<void()> m_onCloseRequested;

    QLabel *m_statusLabel = nullptr;
    QAbstractButton *m_closeButton = nullptr;
    QLabel *m_subtitleLabel = nullptr;
    QWidget *m_statusCard = nullptr;
    QLabel *m_statusCardTitle = nullptr;
    QLabel *m_statusCardMessage = nullptr;
    QLabel *m_statusHint = nullptr;
    SettingsWriteNotice *m_settingsWriteNotice = nullptr;
    QLabel *m_keyringNotice = nullptr;

    QWidget *m_settingsSection = nullptr;
    std::unique_ptr<SettingsRows> m_settings;

    QWidget *m_accountSection = nullptr;
    CompanionPanelParts::PanelButton *m_openMainWindowRow = nullptr;
    CompanionPanelParts::PanelBox *m_loadingAccountRow = nullptr;
    QLabel *m_loadingAccountText = nullptr;
    CompanionPanelParts::PanelButton *m_signInRow = nullptr;

    QWidget *m_permissionContainer = nullptr;
    std::unique_ptr<PermissionSection> m_permissions;

    QWidget *m_startSection = nullptr;
    CompanionPanelParts::PanelButton *m_startButton = nullptr;

    QLabel *m_quitText = nullptr;
    CompanionPanelParts::PanelButton *m_viewOnboardingButton = nullptr;
    QLabel *m_viewOnboardingText = nullptr;
};
