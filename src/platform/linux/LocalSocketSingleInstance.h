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

private:
    bool listen();
    bool forward(const QList<QUrl> &urls);
    void accept();
    void deliver(const QByteArray &message);
    void noteRefused();

    Scheduler &m_scheduler;
    QString m_socketPath;
    QLocalServer *m_server = nullptr;
    bool m_refusalLogged = false;
};
