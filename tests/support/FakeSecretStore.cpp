/*
 * Keeps secrets in a hash behind the SecretStore interface. read, write and remove each first
 * await arrive(), which logs the operation and, while holding is set, suspends until
 * setHolding(false) emits released. The mode is checked only after that, so an Unavailable or
 * Failing store still records every operation in arrival order.
 */
#include "support/FakeSecretStore.h"

#include <qcoro/qcorosignal.h>

void FakeSecretStore::setHolding(bool holding)
{
    m_holding = holding;
    if (!holding) {
        Q_EMIT released();
    }
}

// m_waiting rises even when nothing is held, but it falls again before the coroutine returns. The
// loop re-checks m_holding after each released signal, so a single setHolding(false) wakes every
// waiter at once.
QCoro::Task<void> FakeSecretStore::arrive(QString operation)
{
    m_operations.append(operation);
    ++m_waiting;
    while (m_holding) {
        co_await qCoro(this, &FakeSecretStore::released);
    }
    --m_waiting;
}

// Unavailable and Failing map to different statuses, so a caller can tell a missing keyring from
// one that refuses.
SecretStore::Result FakeSecretStore::failure() const
{
    if (m_mode == Mode::Unavailable) {
        return Result { Status::Unavailable, QByteArray(),
            QStringLiteral("The name org.freedesktop.secrets was not provided") };
    }
    return Result { Status::Failed, QByteArray(), QStringLiteral("Cannot unlock the keyring") };
}

QCoro::Task<SecretStore::Result> FakeSecretStore::read(QString key)
{
    auto arriving = arrive(QStringLiteral("read ") + key);
    co_await std::move(arriving);
    if (m_mode != Mode::Working) {
        co_return failure();
    }
    // NotFound sets an absent key apart from a key stored with an empty value.
    if (!m_items.contains(key)) {
        co_return Result { Status::NotFound, QByteArray(), QString() };
    }
    co_return Result { Status::Success, m_items.value(key), QString() };
}

QCoro::Task<SecretStore::Result> FakeSecretStore::write(QString key, QByteArray data)
{
    auto arriving = arrive(QStringLiteral("write ") + key);
    co_await std::move(arriving);
    if (m_mode != Mode::Working) {
        co_return failure();
    }
    m_items.insert(key, data);
    // A write or remove in Working mode always answers with a default-constructed Result.
    co_return Result {};
}

QCoro::Task<SecretStore::Result> FakeSecretStore::remove(QString key)
{
    auto arriving = arrive(QStringLiteral("remove ") + key);
    co_await std::move(arriving);
    if (m_mode != Mode::Working) {
        co_return failure();
    }
    m_items.remove(key);
    co_return Result {};
}
