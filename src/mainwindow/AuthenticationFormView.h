#pragma once

#include "mainwindow/AuthenticationFormModel.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class AuthManager;
class AuthTextField;
class CompanionManager;
class DSPlainButton;
class DSSpinner;
class NoticeRow;
class QGraphicsOpacityEffect;
class QLabel;

// The account form of the home tab: sign in or create an account with e-mail and password or with Google, ask for
// a password-reset e-mail, and, while a password recovery is pending, choose a new password. Every operation is the
// auth manager's, started in a task of its own that the form neither keeps nor cancels; the form shows the manager's
// busy flag and its error and notice texts as they come. Inputs are passed as typed: trimming and validation are
// the manager's. Re-renders on every published change.
class AuthenticationFormView : public QWidget
{
    Q_OBJECT

public:
    using Mode = AuthenticationFormModel::Mode;
    using Field = AuthenticationFormModel::Field;

    // The account operations the form starts; by default the auth manager's own.
    struct Actions {
        std::function<QCoro::Task<void>(QString email, QString password)> signIn;
        std::function<QCoro::Task<void>(QString email, QString password)> signUp;
        std::function<QCoro::Task<void>(QString email)> sendPasswordReset;
        std::function<QCoro::Task<void>(QString newPassword, QString confirmation)> updatePassword;
        std::function<QCoro::Task<void>()> signOut;
        std::function<QCoro::Task<void>()> signInWithGoogle;
        std::function<void()> cancelGoogleAuthentication;

        static Actions of(AuthManager &auth);
    };

    AuthenticationFormView(AuthManager &auth, CompanionManager &companion, Actions actions, QWidget *parent = nullptr);

    void render();
    AuthenticationFormModel model() const;
    Mode mode() const { return m_mode; }

    void submitAuthenticationForm();
    void startGoogleSignIn();
    void sendPasswordResetEmail();
    void cancelPasswordRecovery();
    void cancelGoogleSignIn();
    void toggleAuthenticationMode();
    void toggleAssistantLanguage();
    void focusInitialAuthenticationField();
    void handlePasswordRecoveryChange(bool isAwaiting);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void focusField(Field field);
    void handleSessionChange();
    // Starts `operation` in a task of its own: the click returns at once.
    void start(std::function<QCoro::Task<void>()> operation);

    QPointer<AuthManager> m_auth;
    QPointer<CompanionManager> m_companion;
    Actions m_actions;
    Mode m_mode = Mode::signIn;
    bool m_wasSignedIn = false;

    QLabel *m_subtitle = nullptr;
    DSPlainButton *m_google = nullptr;
    QGraphicsOpacityEffect *m_googleFade = nullptr;
    QLabel *m_googleText = nullptr;
    QWidget *m_googleWaiting = nullptr;
    QLabel *m_googleWaitingText = nullptr;
    DSPlainButton *m_googleCancel = nullptr;
    QLabel *m_separator = nullptr;
    NoticeRow *m_recoveryNotice = nullptr;
    AuthTextField *m_email = nullptr;
    AuthTextField *m_password = nullptr;
    AuthTextField *m_confirmation = nullptr;
    QWidget *m_forgotRow = nullptr;
    DSPlainButton *m_forgotPassword = nullptr;
    NoticeRow *m_notice = nullptr;
    DSPlainButton *m_primary = nullptr;
    DSSpinner *m_primarySpinner = nullptr;
    DSPlainButton *m_cancelRecovery = nullptr;
    QWidget *m_modeRow = nullptr;
    QLabel *m_modePrompt = nullptr;
    DSPlainButton *m_modeToggle = nullptr;
    DSPlainButton *m_language = nullptr;
    QLabel *m_languageText = nullptr;
};
