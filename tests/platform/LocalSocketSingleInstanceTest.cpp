#include "platform/linux/LocalSocketSingleInstance.h"

#include "support/LogCapture.h"
#include "support/PostedEvents.h"
#include "support/VirtualScheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Claim = SingleInstance::Claim;

namespace {

class LocalSocketSingleInstanceTest : public ::testing::Test
{
protected:
    QString socketPath() const { return directory.path() + QStringLiteral("/pemo.socket"); }

    QTemporaryDir directory;
    VirtualScheduler scheduler;
};

// What a crashed instance leaves: a socket file that nobody listens on.
void leaveStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
}

} // namespace

TEST_F(LocalSocketSingleInstanceTest, LaterLaunchesForwardReopenOrTheirUrls)
{
    LocalSocketSingleInstance running(scheduler, socketPath());
    ASSERT_EQ(running.claim({}), Claim::primary);
    QSignalSpy reopens(&running, &SingleInstance::reopenRequested);
    QSignalSpy urls(&running, &SingleInstance::urlsReceived);

    LocalSocketSingleInstance second(scheduler, socketPath());
    EXPECT_EQ(second.claim({}), Claim::forwarded);
    ASSERT_TRUE(reopens.wait(20000));

    const QList<QUrl> callbacks { QUrl(QStringLiteral("pemo://auth-callback?code=a%20b#x")),
        QUrl(QStringLiteral("pemo://auth-callback?type=recovery")) };
    LocalSocketSingleInstance third(scheduler, socketPath());
    EXPECT_EQ(third.claim(callbacks), Claim::forwarded);
    ASSERT_TRUE(urls.wait(20000));
    EXPECT_EQ(urls.first().first().value<QList<QUrl>>(), callbacks);
    EXPECT_EQ(reopens.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(socketPath())) << "a live socket is never replaced";
}

TEST_F(LocalSocketSingleInstanceTest, SocketIsForThisUserOnly)
{
    LocalSocketSingleInstance running(scheduler, socketPath());
    ASSERT_EQ(running.claim({}), Claim::primary);
    const QFile::Permissions permissions = QFileInfo(socketPath()).permissions();
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
}

TEST_F(LocalSocketSingleInstanceTest, SocketLeftByACrashIsReplacedAfterAFailedConnect)
{
    leaveStaleSocket(socketPath());
    ASSERT_TRUE(QFileInfo::exists(socketPath()));
    LocalSocketSingleInstance restarted(scheduler, socketPath());
    ASSERT_EQ(restarted.claim({}), Claim::primary);

    QSignalSpy reopens(&restarted, &SingleInstance::reopenRequested);
    LocalSocketSingleInstance later(scheduler, socketPath());
    EXPECT_EQ(later.claim({}), Claim::forwarded);
    EXPECT_TRUE(reopens.wait(20000));
}

TEST_F(LocalSocketSingleInstanceTest, MalformedOversizedOrUnfinishedMessagesAreDropped)
{
    LogCapture log;
    LocalSocketSingleInstance running(scheduler, socketPath());
    ASSERT_EQ(running.claim({}), Claim::primary);
    QSignalSpy reopens(&running, &SingleInstance::reopenRequested);
    QSignalSpy urls(&running, &SingleInstance::urlsReceived);

    // The running instance gives each sender it takes a time limit, and lifts it once it has handled what came.
    const std::size_t idle = scheduler.scheduledCount();
    const auto taken = [&] {
        return QTest::qWaitFor([&] { return scheduler.scheduledCount() > idle; }, 20000);
    };
    const auto handled = [&] {
        return QTest::qWaitFor([&] { return scheduler.scheduledCount() == idle; }, 20000);
    };
    const std::vector<QByteArray> messages { "", "quit\n", "reopen\nextra\n", "open\n", "open\nnot a url\n",
        "open\npemo://auth-callback?code=" + QByteArray(LocalSocketSingleInstance::maximumMessageBytes, 'a') + "\n" };
    for (const QByteArray &message : messages) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        ASSERT_TRUE(socket.waitForConnected(2000));
        ASSERT_TRUE(taken());
        socket.write(message);
        socket.flush();
        socket.disconnectFromServer();
        ASSERT_TRUE(handled()) << message.left(40).toStdString();
    }
    // A sender that never finishes is cut off after a while.
    QLocalSocket silent;
    silent.connectToServer(socketPath());
    ASSERT_TRUE(silent.waitForConnected(2000));
    ASSERT_TRUE(taken());
    silent.write("reopen\n");
    silent.flush();
    scheduler.advance(10s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.state() == QLocalSocket::UnconnectedState; }, 20000));
    ASSERT_TRUE(handled());

    PostedEvents::deliver();
    EXPECT_EQ(reopens.size(), 0);
    EXPECT_EQ(urls.size(), 0);
    // Refusals are logged once, and never with what the peer sent.
    EXPECT_EQ(log.lines().filter(QStringLiteral("single-instance socket")).size(), 1)
        << log.lines().join(u'\n').toStdString();
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("auth-callback")) || line.contains(QStringLiteral("quit")));
    }
}

TEST(SingleInstanceTest, OnlyUrlArgumentsAreForwarded)
{
    const QStringList arguments { QStringLiteral("--verbose"), QStringLiteral("pemo://auth-callback?code=1"),
        QStringLiteral("/home/user/file.txt"), QStringLiteral("notes"), QStringLiteral("https://example.com/x"),
        QStringLiteral("pemo://bad url") };
    EXPECT_EQ(SingleInstance::urlArguments(arguments),
        (QList<QUrl> {
            QUrl(QStringLiteral("pemo://auth-callback?code=1")), QUrl(QStringLiteral("https://example.com/x")) }));
}

TEST_F(LocalSocketSingleInstanceTest, ReleasedInstanceLetsTheNextLaunchTakeOver)
{
    LocalSocketSingleInstance running(scheduler, socketPath());
    ASSERT_EQ(running.claim({}), Claim::primary);
    EXPECT_FALSE(running.isClaimedElsewhere()) << "the running instance is not another one";
    QSignalSpy reopens(&running, &SingleInstance::reopenRequested);

    // Quitting, or handing over to a moved copy: a launch now becomes the running instance instead of handing its
    // request to a process that is going away.
    running.release();
    EXPECT_FALSE(running.isClaimedElsewhere());
    LocalSocketSingleInstance next(scheduler, socketPath());
    EXPECT_EQ(next.claim({}), Claim::primary);
    EXPECT_TRUE(running.isClaimedElsewhere());
    PostedEvents::deliver();
    EXPECT_EQ(reopens.size(), 0);

    // Taking the place back while the other one runs hands it a reopen.
    QSignalSpy nextReopens(&next, &SingleInstance::reopenRequested);
    EXPECT_EQ(running.claim({}), Claim::forwarded);
    EXPECT_TRUE(nextReopens.wait(20000));
}

TEST_F(LocalSocketSingleInstanceTest, SocketFolderIsOneThatOnlyThisUserCanReach)
{
    const uint uid = ::getuid();
    const QString root = directory.path();
    const auto makeDirectory = [&](const QString &name, QFile::Permissions permissions) {
        const QString path = root + u'/' + name;
        QDir().mkpath(path);
        QFile::setPermissions(path, permissions);
        return path;
    };
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QString shared = makeDirectory(QStringLiteral("shared"),
        owner | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther | QFile::ReadGroup | QFile::WriteGroup
            | QFile::ExeGroup);
    const QString groupReadable = makeDirectory(QStringLiteral("group"), owner | QFile::ReadGroup | QFile::ExeGroup);
    const QString own = makeDirectory(QStringLiteral("own"), owner);
    QFile::link(own, root + QStringLiteral("/link"));
    QFile file(root + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    struct Case {
        QString path;
        uint uid;
        bool usable;
    };
    const std::vector<Case> cases {
        { own, uid, true },
        { root + QStringLiteral("/missing/deeper"), uid, true }, // created
        { shared, uid, false },
        { groupReadable, uid, false },
        { own, uid + 1, false }, // someone else's
        { root + QStringLiteral("/link"), uid, false }, // a link could be pointed anywhere later
        { root + QStringLiteral("/file"), uid, false },
        { QString(), uid, false },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LocalSocketSingleInstance::ensurePrivateDirectory(c.path, c.uid), c.usable) << c.path.toStdString();
    }
    const QFileInfo created(root + QStringLiteral("/missing/deeper"));
    EXPECT_EQ(created.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), owner);

    EXPECT_EQ(LocalSocketSingleInstance::privateDirectory({ shared, root + QStringLiteral("/link"), own }, uid), own);
    EXPECT_EQ(LocalSocketSingleInstance::privateDirectory({ shared, groupReadable }, uid), QString());

    // With a runtime folder others can use and the temporary one taken by someone, the socket goes to the user's
    // cache folder, never to a shared place; with none usable there is no socket at all.
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray previousTemp = qgetenv("TMPDIR");
    const QByteArray previousCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(shared));
    qputenv("TMPDIR", QFile::encodeName(root));
    makeDirectory(QStringLiteral("pemo-") + QString::number(uid), owner | QFile::WriteOther | QFile::ExeOther);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
    const QString path = LocalSocketSingleInstance::standardSocketPath();
    EXPECT_EQ(path,
        root + QStringLiteral("/cache/tandrel/pemo-") + QString::number(uid)
            + QStringLiteral("/com.tandrel.pemo.socket"));
    QFile::setPermissions(
        root + QStringLiteral("/cache/tandrel/pemo-") + QString::number(uid), owner | QFile::ReadOther);
    EXPECT_EQ(LocalSocketSingleInstance::standardSocketPath(), QString());
    LocalSocketSingleInstance alone(scheduler, QString());
    EXPECT_EQ(alone.claim({}), Claim::unavailable);
    qputenv("XDG_RUNTIME_DIR", previousRuntime);
    qputenv("TMPDIR", previousTemp);
    qputenv("XDG_CACHE_HOME", previousCache);
}
