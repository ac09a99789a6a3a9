#pragma once

#include <QPointer>
#include <QWidget>

class AuthManager;
class CompanionManager;
class DSPlainButton;
class NoticeRow;
class PemoMainWindowView;

// The Account card's content: who is signed in with "Sign out" (disabled while an account request runs), or that
// nobody is with "Go to Home"; then the account's last error or notice, if any.
class AccountSettingsCard : public QWidget
{
    Q_OBJECT

public:
    explicit AccountSettingsCard(PemoMainWindowView &view, QWidget *parent = nullptr);

    void render();

private:
    PemoMainWindowView &m_view;
    QPointer<AuthManager> m_auth;
    QPointer<CompanionManager> m_companion;
    NoticeRow *m_notice = nullptr;
    DSPlainButton *m_signOut = nullptr;
    DSPlainButton *m_goHome = nullptr;
    NoticeRow *m_message = nullptr;
};
