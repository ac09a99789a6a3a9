#pragma once

#include "core/Scheduler.h"
#include "platform/SecretStore.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// Where the hosted-auth client keeps its data between launches. Keys ending in "-code-verifier" (the verifier of
// a running sign-in) live in the user defaults under "<prefix>.<key>"; every other key, in practice the session,
// lives in the keyring. There is no plaintext fallback for the keyring: when no keyring answers, the value is
// kept in this object's memory for the rest of the process and a warning is logged. Keyring operations run one
// at a time in call order, so a read never overtakes an earlier write or removal, and each has a time limit: a
// keyring waiting for its unlock prompt fails the call with a clear error instead of holding every later one.
// Verifiers are written to disk at once, so a sign-in link opened after a crash still finds its verifier and a
// used one is gone for good. Main thread only.
class PemoAuthLocalStorage : public QObject
{
    Q_OBJECT

public:
    struct Retrieved {
        bool succeeded = true; // false: the keyring answered with an error; the value is unknown, not absent
        std::optional<QByteArray> data;
        QString errorText;
    };
    struct Stored {
        bool succeeded = true;
        QString errorText;
    };

    static constexpr Scheduler::Duration keyringTimeLimit = std::chrono::seconds(15);
    // A keyring call still unanswered after this long is announced as waiting for the keyring (a locked keyring
    // shows its unlock prompt and answers only once that is dealt with).
    static constexpr Scheduler::Duration keyringWaitNoticeDelay = std::chrono::seconds(2);

    PemoAuthLocalStorage(std::shared_ptr<SecretStore> keychainStorage, QString userDefaultsKeyPrefix,
        Scheduler &scheduler, QObject *parent = nullptr);
    ~PemoAuthLocalStorage() override;

    QString userDefaultsKeyPrefix() const { return m_userDefaultsKeyPrefix; }

    QCoro::Task<Stored> store(QString key, QByteArray data);
    QCoro::Task<Retrieved> retrieve(QString key);
    QCoro::Task<Stored> remove(QString key);

    // The verifier under a "-code-verifier" key, read at once (the user defaults need no waiting).
    std::optional<QByteArray> codeVerifier(const QString &key) const;
    // Reads and removes it in one step, so that two callers can never both use it.
    std::optional<QByteArray> takeCodeVerifier(const QString &key);

    static bool isCodeVerifierKey(const QString &key);

    // A keyring call has gone unanswered for keyringWaitNoticeDelay, and no call has been answered since.
    bool isWaitingForKeyring() const { return m_waitingForKeyring; }

Q_SIGNALS:
    void keyringTurnFinished();
    void waitingForKeyringChanged();

private:
    QCoro::Task<void> waitForTurn();
    void finishTurn();
    void keyringCallStarted();
    void keyringCallEnded(const SecretStore::Result &result);
    void setWaitingForKeyring(bool waiting);
    void noteMissingKeyring();
    QString userDefaultsKey(const QString &key) const;

    std::shared_ptr<SecretStore> m_keychainStorage;
    QString m_userDefaultsKeyPrefix;
    Scheduler &m_scheduler;
    QHash<QString, QByteArray> m_memory;
    quint64 m_nextTicket = 0;
    quint64 m_servingTicket = 0;
    bool m_warnedAboutMissingKeyring = false;
    bool m_waitingForKeyring = false;
    ScheduledTimer m_keyringWaitNotice;
};
