#pragma once

#include "account/AuthManager.h"
#include "core/UserDefaults.h"
#include "mainwindow/MainWindowReadiness.h"
#include "mainwindow/PemoMainWindowView.h"
#include "services/AppUpdaterManager.h"
#include "support/CompanionManagerDoubles.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeUpdater.h"
#include "support/QtPrinters.h"
#include "support/SignedInSession.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "support/WidgetsByName.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

// A main window view over real managers built on doubles: the companion over scripted platform objects, the auth
// manager without a hosted-auth client (sessions are applied by the test) and the updater over a fake. The bundle
// configures the hosted-auth service unless the test says otherwise; the language is English.
class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        configure(true);
        environment.defaults().setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    }

    void configure(bool configured)
    {
        QVariantMap info;
        if (configured) {
            info.insert(QStringLiteral("SupabaseURL"), QStringLiteral("https://auth.example.test"));
            info.insert(QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon-key"));
            info.insert(QStringLiteral("SupabaseAuthRedirectURL"), QStringLiteral("pemo://auth-callback"));
        }
        environment.setInfoPlist(info);
    }

    static AuthSession session(const QString &email = QStringLiteral("ada@example.test"))
    {
        return signedInSession(email);
    }

    void signIn() { auth().applySession(session()); }
    void signOut() { auth().applySession(std::nullopt); }

    virtual AuthManager &auth()
    {
        if (!m_auth) {
            m_auth = std::make_unique<AuthManager>(nullptr, scheduler);
        }
        return *m_auth;
    }

    CompanionManagerDoubles &companion()
    {
        if (!m_companion) {
            m_companion = std::make_unique<CompanionManagerDoubles>(scheduler, auth());
        }
        return *m_companion;
    }

    PemoMainWindowView &view()
    {
        if (!m_view) {
            m_view = std::make_unique<PemoMainWindowView>(companion().manager(), auth(), updater, services());
        }
        return *m_view;
    }

    // The services a view is built with: quitting, opening pages and guidance panels are recorded; the desktop's
    // grants are the companion's doubles.
    PemoMainWindowView::Services services()
    {
        PemoMainWindowView::Services result;
        result.terminateApplication = [this] {
            ++terminations;
        };
        result.openURL = [this](const QUrl &url) {
            openedURLs.append(url);
        };
        result.permissions = &companion().permissions;
        result.installLocation = installLocation;
        result.presentPermissionAssistant = [this](PemoPermissionAssistantPanel panel) {
            presentedPanels.append(panel);
        };
        result.slots = slots;
        result.authActions = authActions;
        result.shortcutKeySource = [this](quint32 window) -> std::unique_ptr<KeyEventSource> {
            auto source = std::make_unique<FakeKeyEventSource>();
            source->keyCharacters = shortcutKeyCharacters;
            source->grabbedKeys = shortcutGrabbedKeys;
            shortcutKeys = source.get();
            shortcutKeyWindow = window;
            return source;
        };
        return result;
    }

    void closeView() { m_view.reset(); }

    // The view's widgets by object name, below `within` when it is given.
    template<typename T = QWidget> T *find(const QString &name, QWidget *within = nullptr)
    {
        return WidgetsByName(view(), within).find<T>(name);
    }
    bool shown(const QString &name, QWidget *within = nullptr) { return WidgetsByName(view(), within).shown(name); }
    QString text(const QString &name, QWidget *within = nullptr) { return WidgetsByName(view(), within).text(name); }
    void click(const QString &name, QWidget *within = nullptr) { WidgetsByName(view(), within).click(name); }
    QLineEdit *field(const QString &name) { return find<QLineEdit>(name); }

    TestEnvironment environment;
    VirtualScheduler scheduler;
    AppUpdaterManager updater { std::make_unique<FakeUpdater>() };
    std::optional<MainWindowSlots> slots;
    std::optional<AuthenticationFormView::Actions> authActions;
    int terminations = 0;
    QList<QUrl> openedURLs;
    AppInstallLocationManager *installLocation = nullptr;
    QList<PemoPermissionAssistantPanel> presentedPanels;
    // The desktop's keyboard as the shortcut recorder's key source reports it, while one exists, and the window it
    // watches; what its keys show and which of them another program's grab takes.
    QPointer<FakeKeyEventSource> shortcutKeys;
    quint32 shortcutKeyWindow = 0;
    QHash<quint16, QString> shortcutKeyCharacters { { 40, QStringLiteral("k") }, { 17, QStringLiteral("t") } };
    QSet<quint16> shortcutGrabbedKeys;

protected:
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<CompanionManagerDoubles> m_companion;
    std::unique_ptr<PemoMainWindowView> m_view;
};
