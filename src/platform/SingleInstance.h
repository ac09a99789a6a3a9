#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// One running Pemo per user. The first launch becomes the running instance; a later launch hands its request
// (a reopen, or the URLs it was started with) to the running one and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        primary, // this process is the running instance and receives later launches' requests
        forwarded, // another instance runs and has the request: this process should exit 0
        unavailable, // neither could be done; this process runs on its own
    };

    using QObject::QObject;

    // Becomes the running instance, or hands `urls` (none: a reopen) to the one that runs.
    virtual Claim claim(const QList<QUrl> &urls) = 0;
    // Stops being the running instance: requests are no longer accepted, and the next launch becomes the running
    // instance itself. claim() takes the place back. Harmless when not claimed.
    virtual void release() = 0;
    // Whether another process is the running instance now (this one never counts).
    virtual bool isClaimedElsewhere() = 0;

    // The command-line arguments that are URLs to open (such as a sign-in callback), in order; options and other
    // words are left out.
    static QList<QUrl> urlArguments(const QStringList &arguments);

Q_SIGNALS:
    void reopenRequested();
    void urlsReceived(const QList<QUrl> &urls);
};
