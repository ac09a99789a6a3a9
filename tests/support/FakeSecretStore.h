#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QStringList>

// An in-memory keyring. It can play a keyring that is missing or failing, and it can hold operations until the
// test releases them, to check the order in which callers reach it.
class FakeSecretStore final : public SecretStore
{
    Q_OBJECT

public:
    enum class Mode { Working, Unavailable, Failing };

    using SecretStore::SecretStore;

    void setMode(Mode mode) { m_mode = mode; }
    void setHolding(bool holding);
    // Operations that have reached the store, as "read key", "write key", "remove key", in arrival order.
    QStringList operations() const { return m_operations; }
    int waitingCount() const { return m_waiting; }

    QHash<QString, QByteArray> &items() { return m_items; }

    QCoro::Task<Result> read(QString key) override;
    QCoro::Task<Result> write(QString key, QByteArray data) override;
    QCoro::Task<Result> remove(QString key) override;

Q_SIGNALS:
    void released();

private:
    QCoro::Task<void> arrive(QString operation);
    Result failure() const;

    Mode m_mode = Mode::Working;
    bool m_holding = false;
    int m_waiting = 0;
    QStringList m_operations;
    QHash<QString, QByteArray> m_items;
};
