#pragma once

#include "core/Scheduler.h"
#include "platform/SingleInstance.h"

#include <QPointer>

class QLocalServer;
class QLocalSocket;

// Single instance over a local socket in the user's runtime directory, reachable by this user only. A launch
// that finds the socket connects and sends its request; a socket nobody answers (left by a crash) is replaced.
//
// Wire format, one message per connection, UTF-8: "reopen\n", or "open\n" followed by one URL per line.
class LocalSocketSingleInstance final : public SingleInstance
{
    Q_OBJECT

public:
    static constexpr qint64 maximumMessageBytes = 64 * 1024;

    // `socketPath` empty means the standard one.
    explicit LocalSocketSingleInstance(Scheduler &scheduler, QString socketPath = QString(), QObject *parent = nullptr);
    ~LocalSocketSingleInstance() override;

    static QString standardSocketPath();
    QString socketPath() const { return m_socketPath; }

    Claim claim(const QList<QUrl> &urls) override;

    // Hands the request to an instance already listening at the standard socket; false when none answers. Needs no
    // application object, so a later launch can leave before it builds one.
    static bool forwardToRunningInstance(const QList<QUrl> &urls);

private:
    bool listen();
    static bool forward(const QString &socketPath, const QList<QUrl> &urls);
    void accept();
    void deliver(const QByteArray &message);

    Scheduler &m_scheduler;
    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};
