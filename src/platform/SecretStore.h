#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

// The user's secret storage (on Linux the Secret Service keyring): small binary secrets by key under one service
// name. Nothing is ever written to a plain file as a fallback; when no keyring answers, callers decide what to
// do with the secret. Main thread only.
class SecretStore : public QObject
{
    Q_OBJECT

public:
    enum class Status {
        Success,
        NotFound, // read only: nothing is stored under the key
        Unavailable, // no keyring answers at all (no Secret Service on the session bus)
        Failed, // the keyring answered with an error: locked and not unlocked, access denied, ...
    };

    struct Result {
        Status status = Status::Success;
        QByteArray data; // read only
        QString errorText; // diagnostic text of a failure; never contains the secret

        bool succeeded() const { return status == Status::Success; }
    };

    using QObject::QObject;

    virtual QCoro::Task<Result> read(QString key) = 0;
    virtual QCoro::Task<Result> write(QString key, QByteArray data) = 0;
    // Removing a key that holds nothing succeeds.
    virtual QCoro::Task<Result> remove(QString key) = 0;
};
