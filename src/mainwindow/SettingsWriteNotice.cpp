#include "mainwindow/SettingsWriteNotice.h"

#include "account/AuthManager.h"
#include "core/UserDefaults.h"
#include "design/DSViewKit.h"

#include <QEvent>

SettingsWriteNotice::SettingsWriteNotice(
    UserDefaults &settings, std::function<AssistantLanguageOption()> language, bool floating, QWidget *parent)
    : NoticeRow(parent)
    , m_settings(&settings)
    , m_language(std::move(language))
    , m_floating(floating)
{
    setObjectName(QStringLiteral("settingsWriteNotice"));
    if (m_floating) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (parent) {
            parent->installEventFilter(this);
        }
    }
    // Written from any thread; shown on this one.
    connect(&settings, &UserDefaults::writeFailingChanged, this, &SettingsWriteNotice::render, Qt::QueuedConnection);
    render();
}

void SettingsWriteNotice::showKeyringWaitOf(AuthManager &auth)
{
    m_auth = &auth;
    connect(&auth, &AuthManager::isWaitingForKeyringChanged, this, &SettingsWriteNotice::render);
    render();
}

void SettingsWriteNotice::render()
{
    const bool failing = m_settings && m_settings->isWriteFailing();
    const bool keyring = !failing && m_auth && m_auth->isWaitingForKeyring();
    const AssistantLanguageOption language = m_language ? m_language() : AssistantLanguageOption::latinAmericanSpanish;
    if (failing) {
        setMessage(text.in(language), true);
    } else if (keyring) {
        setMessage(AuthManager::waitingForKeyringText.in(language), false);
    }
    DSViewKit::setShown(this, failing || keyring);
    if ((failing || keyring) && m_floating) {
        place();
        raise();
    }
}

bool SettingsWriteNotice::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize && isVisibleTo(parentWidget())) {
        place();
    }
    return NoticeRow::eventFilter(watched, event);
}

void SettingsWriteNotice::place()
{
    QWidget *host = parentWidget();
    if (!host) {
        return;
    }
    const int width = std::min(host->width() - 24, 520);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((host->width() - width) / 2, 12, width, height);
}
