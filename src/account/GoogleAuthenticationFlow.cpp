/*
 * Walks one browser sign-in to a single end: present() starts the browser session and a time limit
 * whose expiry calls cancel(), complete() keeps the exchanged session, and cancel() closes a
 * presented page; all three finish in end(). Once m_ended is set, every later call returns early,
 * and finished() wakes any coroutine waiting in ended().
 */
#include "account/GoogleAuthenticationFlow.h"

#include <QPointer>
#include <QUrlQuery>
#include <qcoro/qcorosignal.h>

GoogleAuthenticationFlow::GoogleAuthenticationFlow(
    std::unique_ptr<WebAuthenticationSession> session, Scheduler &scheduler)
    : m_session(std::move(session))
    , m_scheduler(scheduler)
{
}

GoogleAuthenticationFlow::~GoogleAuthenticationFlow() = default;

bool GoogleAuthenticationFlow::present(const QUrl &signInURL, const QString &callbackURLScheme)
{
    if (m_ended) {
        return false;
    }
    m_callbackURLScheme = callbackURLScheme;
    // Kept even when the page then fails to open, so codeChallenge() still names this attempt.
    m_codeChallenge = QUrlQuery(signInURL).queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
    if (!m_session || !m_session->start(signInURL)) {
        end();
        return false;
    }
    m_presented = true;
    m_timeLimit = ScheduledTimer(m_scheduler, m_scheduler.schedule(timeLimit, this, [this] { cancel(); }));
    return true;
}

void GoogleAuthenticationFlow::complete(AuthSession session)
{
    if (m_ended) {
        return;
    }
    m_signedIn = std::move(session);
    end();
}

void GoogleAuthenticationFlow::cancel()
{
    if (m_ended) {
        return;
    }
    if (m_session && m_presented) {
        m_session->cancel();
    }
    end();
}

void GoogleAuthenticationFlow::end()
{
    m_ended = true;
    m_timeLimit.reset();
    Q_EMIT finished();
}

QCoro::Task<void> GoogleAuthenticationFlow::ended()
{
    QPointer<GoogleAuthenticationFlow> self(this);
    while (self && !self->m_ended) {
        co_await qCoro(self.data(), &GoogleAuthenticationFlow::finished);
    }
}
