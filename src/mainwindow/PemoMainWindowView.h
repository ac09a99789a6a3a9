#pragma once

#include <QWidget>

class AppUpdaterManager;
class AuthManager;
class CompanionManager;
class QLabel;

// The main window's root view. It observes the companion, auth and updater managers; building it has no other
// side effect. The home, settings, account, feedback and terms content is not part of this build yet, so the
// view shows the product's name and the account it is signed in with.
class PemoMainWindowView : public QWidget
{
    Q_OBJECT

public:
    PemoMainWindowView(CompanionManager &companionManager, AuthManager &authManager,
                       AppUpdaterManager &appUpdaterManager, QWidget *parent = nullptr);

    void render();

private:
    AuthManager &m_authManager;
    QLabel *m_title = nullptr;
    QLabel *m_account = nullptr;
};
