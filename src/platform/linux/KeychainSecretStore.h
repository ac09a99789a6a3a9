#pragma once

#include "platform/SecretStore.h"

// Secrets in the Secret Service keyring through QtKeychain, under one service name. The plaintext fallback of
// QtKeychain stays off.
class KeychainSecretStore final : public SecretStore
{
    Q_OBJECT

public:
    explicit KeychainSecretStore(QString service, QObject *parent = nullptr);

    QString service() const { return m_service; }

    QCoro::Task<Result> read(QString key) override;
    QCoro::Task<Result> write(QString key, QByteArray data) override;
    QCoro::Task<Result> remove(QString key) override;

private:
    QString m_service;
};
