#pragma once

#include "core/Scheduler.h"
#include "platform/SingleInstance.h"

#include <QPointer>

class QLocalServer;
class QLocalSocket;

// Single instance over a local socket in a directory that only this user can reach (the runtime directory, else
// one of our own, 0700, whose owner is checked); with none, each launch runs on its own rather than share a
// socket with other users. A launch that finds the socket connects and sends its request; a socket nobody
// answers (left by a crash) is replaced.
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

    // In the first private directory of socketDirectoryCandidates(); empty when there is none.
    static QString standardSocketPath();
    // $XDG_RUNTIME_DIR, then pemo-<uid> in the temporary folder, then one in the user's cache folder.
    static QStringList socketDirectoryCandidates();
    // The first candidate that is, or could be created as, a directory reachable by `uid` alone; empty if none.
    static QString privateDirectory(const QStringList &candidates, uint uid);
    // A directory (not a link) owned by `uid` without any access for group or others; created (0700) when
    // missing, its parent included.
    static bool ensurePrivateDirectory(const QString &path, uint uid);
    QString socketPath() const { return m_socketPath; }

    Claim claim(const QList<QUrl> &urls) override;
    void release() override;
    bool isClaimedElsewhere() override;

    // Hands the request to an instance already listening at the standard socket; false when none answers. Needs no
    // application object, so a later launch can leave before it builds one.
    static bool forwardToRunningInstance(const QList<QUrl> &urls);

    // The message a later launch sends: "reopen" when it has no URLs.
    static QByteArray messageFor(const QList<QUrl> &urls);
    // What a received message asks: a reopen (no URLs), to open its valid absolute URLs, or nothing (refused).
    struct Request {
        bool understood = false;
        QList<QUrl> urls;
    };
    static Request readMessage(const QByteArray &message);

private:
    bool listen();
    static bool forward(const QString &socketPath, const QList<QUrl> &urls);
    void accept();
    void deliver(const QByteArray &message);
    void noteRefused();

    Scheduler &m_scheduler;
    QString m_socketPath;
    QLocalServer *m_server = nullptr;
    bool m_refusalLogged = false;
};
