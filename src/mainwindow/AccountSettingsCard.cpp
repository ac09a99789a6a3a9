/*
 * Builds the Account card's widgets once and redraws them from the auth manager and the
 * companion's language whenever either publishes a change. render is the one place that reads
 * state: it asks SettingsTabModel what to show, picks between the sign-out and go-home buttons,
 * dims sign-out while an account request runs and shows the message row only when there is a
 * message. Clicks never change the card directly; sign-out starts the view's signOut action, and
 * the card redraws when the account's signals come back.
 */
#include "mainwindow/AccountSettingsCard.h"

#include "account/AuthManager.h"
#include "companion/CompanionManager.h"
#include "core/Async.h"
#include "design/DSColor.h"
#include "design/DSPlainButton.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/NoticeRow.h"
#include "mainwindow/PemoMainWindowView.h"
#include "mainwindow/SettingsTabModel.h"

#include <QVBoxLayout>

using namespace DSViewKit;

AccountSettingsCard::AccountSettingsCard(PemoMainWindowView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_auth(&view.authManager())
    , m_companion(&view.companionManager())
{
    setObjectName(QStringLiteral("account.settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_notice = new NoticeRow(this);
    m_notice->setObjectName(QStringLiteral("account.notice"));
    layout->addWidget(m_notice);
    // Sign out is drawn as an outline and Go to Home as a filled accent button; render shows
    // exactly one of them, by whether a user is signed in.
    m_signOut = DSPlainButton::withText(this, QStringLiteral("account.signOut"),
        { Qt::transparent, MainWindowPalette::panelBorder(), 1, -1 },
        { .pixelSize = 13,
            .weight = QFont::DemiBold,
            .color = MainWindowPalette::primaryText(),
            .horizontalPadding = 16,
            .verticalPadding = 9 });
    m_goHome = DSPlainButton::withText(this, QStringLiteral("account.goToHome"),
        { DSColor::accent(), Qt::transparent, 0, -1 },
        { .pixelSize = 13,
            .weight = QFont::DemiBold,
            .color = Qt::white,
            .horizontalPadding = 16,
            .verticalPadding = 9 });
    layout->addWidget(m_signOut);
    layout->addWidget(m_goHome);
    m_message = new NoticeRow(this);
    m_message->setObjectName(QStringLiteral("account.message"));
    layout->addWidget(m_message);

    // With no signOut action set, the click does nothing.
    connect(m_signOut, &QAbstractButton::clicked, this, [this] {
        // The card follows the account's published state; the task itself is not kept.
        if (const auto signOut = m_view.authActions().signOut) {
            // The action is a copy captured by value into the coroutine, so the task does not
            // depend on this lambda or the card once started.
            spawn(m_auth, [signOut]() -> QCoro::Task<> { co_await signOut(); });
        }
    });
    // Go to Home only switches the window's tab; it changes nothing on the account side.
    connect(m_goHome, &QAbstractButton::clicked, this,
        [this] { m_view.setSelectedTab(PemoMainWindowView::MainWindowTab::home); });
    AuthManager &auth = view.authManager();
    // Each of these signals redraws the whole card; render reads every value afresh, so redrawing
    // on any one of them is idempotent.
    for (auto signal : { &AuthManager::currentUserChanged, &AuthManager::currentSessionChanged,
             &AuthManager::isPerformingAuthenticationRequestChanged, &AuthManager::lastErrorMessageChanged,
             &AuthManager::informationalMessageChanged }) {
        connect(&auth, signal, this, &AccountSettingsCard::render);
    }
    // A language change redraws so the button titles and notices switch language.
    connect(&view.companionManager(), &CompanionManager::selectedAssistantLanguageOptionChanged, this,
        &AccountSettingsCard::render);
    // The first render makes the card right before any signal arrives.
    render();
}

void AccountSettingsCard::render()
{
    // Either manager may be destroyed before the card; the QPointers then read null and the card
    // stays as last drawn.
    if (!m_auth || !m_companion) {
        return;
    }
    const AssistantLanguageOption language = m_companion->selectedAssistantLanguageOption();
    const SettingsTabModel::AccountCard card = SettingsTabModel::accountCard(
        m_auth->currentUserEmail(), m_auth->lastErrorMessage(), m_auth->informationalMessage(), language);
    m_notice->setMessage(card.notice, false);
    setShown(m_signOut, card.signedIn);
    setShown(m_goHome, !card.signedIn);
    // While a request runs, sign-out is disabled and its text fades to 45 % so a second sign-out
    // cannot start during the first.
    const bool busy = m_auth->isPerformingAuthenticationRequest();
    m_signOut->setEnabled(!busy);
    setLabelColor(m_signOut->textLabel(),
        busy ? withOpacity(MainWindowPalette::primaryText(), 0.45) : MainWindowPalette::primaryText());
    // Titles are reset on every render so they follow the selected language.
    setText(m_signOut->textLabel(), SettingsTabModel::signOutTitle.in(language));
    setText(m_goHome->textLabel(), SettingsTabModel::goToHomeTitle.in(language));
    // The message row is hidden when there is nothing to say; its text is only replaced when there
    // is.
    setShown(m_message, card.message.has_value());
    if (card.message) {
        m_message->setMessage(*card.message, card.messageIsError);
    }
}
