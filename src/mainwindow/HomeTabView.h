#pragma once

#include "mainwindow/MainWindowReadiness.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <map>

class AuthenticationFormView;
class DSBox;
class DSPlainButton;
class NoticeRow;
class PemoMainWindowView;
class QBoxLayout;
class QLabel;

// The home tab: a header band (the face, the headline, the status chip and, beneath it, why the last question was
// not heard) over a scrolling body that shows exactly one
// state (setup incomplete, account syncing, the account card, the permissions screen, "Everything is ready." with
// Start, or the ready state) followed by the update footer. Holds no state of its own: render() reads the managers.
class HomeTabView : public QWidget
{
    Q_OBJECT

public:
    // Opened by "Open support" when the bundle names no support page.
    static inline const QString placeholderSupportURL = QStringLiteral("https://tandrel.com/pemo/support");

    explicit HomeTabView(PemoMainWindowView &view, QWidget *parent = nullptr);

    void render();
    void render(const MainWindowReadiness &readiness);
    // Puts the focus on the step home offers next (Start, when it shows).
    void focusNextStep();

    AuthenticationFormView *authenticationForm() const { return m_form; }
    // The support page: "SupportURL" of the bundle, else the placeholder; nothing when it is not a valid URL.
    static std::optional<QUrl> supportPageURL();
    void openSupportPage();
    // Room kept free above the header, for a notice laid over the window's top edge.
    void setTopInset(int pixels);

private:
    void buildHeader();
    void buildBody();
    QWidget *buildSetupIncomplete();
    QWidget *buildAccountSyncing();
    QWidget *buildAccountCard();
    QWidget *buildReadyToStart();
    QWidget *buildReadyState();

    PemoMainWindowView &m_view;
    QBoxLayout *m_headerLayout = nullptr;
    QLabel *m_headline = nullptr;
    DSBox *m_statusDot = nullptr;
    QLabel *m_statusLabel = nullptr;
    NoticeRow *m_problem = nullptr;

    std::map<MainWindowReadiness::HomeBody, QWidget *> m_states;
    QWidget *m_updateFooter = nullptr;
    AuthenticationFormView *m_form = nullptr;

    QLabel *m_setupTitle = nullptr;
    QLabel *m_setupText = nullptr;
    DSPlainButton *m_openSupport = nullptr;
    QLabel *m_syncingTitle = nullptr;
    QLabel *m_syncingText = nullptr;
    QLabel *m_readyToStartTitle = nullptr;
    QLabel *m_readyToStartLine = nullptr;
    DSPlainButton *m_start = nullptr;
    QLabel *m_pushToTalkTitle = nullptr;
    QLabel *m_pushToTalkSubtitle = nullptr;
    DSPlainButton *m_watchIntro = nullptr;
    QLabel *m_watchIntroText = nullptr;
};
