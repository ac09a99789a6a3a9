#include "mainwindow/PemoMainWindowView.h"

#include "account/AuthManager.h"
#include "core/Localized.h"
#include "services/AppBundleConfiguration.h"

#include <QLabel>
#include <QVBoxLayout>

PemoMainWindowView::PemoMainWindowView(CompanionManager &, AuthManager &authManager, AppUpdaterManager &,
                                       QWidget *parent)
    : QWidget(parent)
    , m_authManager(authManager)
{
    setFixedSize(960, 540);
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    m_title = new QLabel(QStringLiteral("Pemo"), this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(28);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_account = new QLabel(this);
    m_account->setTextFormat(Qt::PlainText);
    m_account->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    layout->addWidget(m_account);

    connect(&m_authManager, &AuthManager::currentUserChanged, this, &PemoMainWindowView::render);
    connect(&m_authManager, &AuthManager::currentSessionChanged, this, &PemoMainWindowView::render);
    render();
}

void PemoMainWindowView::render()
{
    const AssistantLanguageOption language = AppBundleConfiguration::selectedAssistantLanguageOption();
    const std::optional<QString> email = m_authManager.currentUserEmail();
    const QString text = m_authManager.isSignedIn() && email && !email->isEmpty()
        ? localized(language, QStringLiteral("Signed in as %1"), QStringLiteral("Sesión iniciada como %1")).arg(*email)
        : localized(language, QStringLiteral("Not signed in"), QStringLiteral("Sin sesión iniciada"));
    if (m_account->text() != text) {
        m_account->setText(text);
    }
}
