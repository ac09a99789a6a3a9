#pragma once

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
// at a time in call order, so a read never overtakes an earlier write or removal. Main thread only.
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

    PemoAuthLocalStorage(
        std::shared_ptr<SecretStore> keychainStorage, QString userDefaultsKeyPrefix, QObject *parent = nullptr);
    ~PemoAuthLocalStorage() override;

    QString userDefaultsKeyPrefix() const { return m_userDefaultsKeyPrefix; }

    QCoro::Task<Stored> store(QString key, QByteArray data);
    QCoro::Task<Retrieved> retrieve(QString key);
    QCoro::Task<Stored> remove(QString key);

    static bool isCodeVerifierKey(const QString &key);

Q_SIGNALS:
    void keyringTurnFinished();

private:
    QCoro::Task<void> waitForTurn();
    void finishTurn();
    void noteMissingKeyring();
    QString userDefaultsKey(const QString &key) const;

    std::shared_ptr<SecretStore> m_keychainStorage;
    QString m_userDefaultsKeyPrefix;
    QHash<QString, QByteArray> m_memory;
    quint64 m_nextTicket = 0;
    quint64 m_servingTicket = 0;
    bool m_warnedAboutMissingKeyring = false;
};
