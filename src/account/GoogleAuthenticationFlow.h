#pragma once

#include "account/AuthSession.h"
#include "core/Scheduler.h"
#include "platform/WebAuthenticationSession.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// One Google sign-in in the user's browser: from the moment the page is asked for until its callback comes back,
// the user gives up, or the time limit passes (the closing of a browser tab cannot be seen, so a sign-in cannot
// wait for ever). Every sign-in has a flow of its own, so one that a newer sign-in replaced ends, and cleans up,
// only itself. Main thread only.
class GoogleAuthenticationFlow : public QObject
{
    Q_OBJECT

public:
    static constexpr Scheduler::Duration timeLimit = std::chrono::minutes(10);

    // `session` may be none (nothing can show a browser page): presenting then fails.
    GoogleAuthenticationFlow(std::unique_ptr<WebAuthenticationSession> session, Scheduler &scheduler);
    ~GoogleAuthenticationFlow() override;

    // Shows the sign-in page and starts the time limit. False when the page could not be shown; the flow has
    // then ended.
    bool present(const QUrl &signInURL, const QString &callbackURLScheme);

    // Presented, and neither its callback nor its end has come.
    bool isAwaitingCallback() const { return m_presented && !m_ended; }
    bool hasEnded() const { return m_ended; }
    QString callbackURLScheme() const { return m_callbackURLScheme; }
    // The PKCE challenge of the page presented (the verifier behind it waits in the storage).
    QString codeChallenge() const { return m_codeChallenge; }

    // A callback's code was exchanged for `session`: the flow ends with it. Ignored once the flow has ended. (A
    // callback whose code is refused does not end the flow: the real one may still come.)
    void complete(AuthSession session);
    // Given up (by the user, a newer sign-in, the time limit or termination). Ignored once the flow has ended.
    void cancel();
    // The session it ended with; none when it was given up or could not be presented.
    const std::optional<AuthSession> &session() const { return m_signedIn; }

    // Completes once the flow has ended.
    QCoro::Task<void> ended();

Q_SIGNALS:
    void finished();

private:
    void end();

    std::unique_ptr<WebAuthenticationSession> m_session;
    Scheduler &m_scheduler;
    ScheduledTimer m_timeLimit;
    QString m_callbackURLScheme;
    QString m_codeChallenge;
    std::optional<AuthSession> m_signedIn;
    bool m_presented = false;
    bool m_ended = false;
};
