#include "platform/linux/FeedUpdater.h"

#include "support/LoopbackHttpServer.h"
#include "support/PostedEvents.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct Outcome {
    enum Kind { none, found, notFound, aborted } kind = none;
    Updater::UpdateItem item;
    QString error;
};

class FeedUpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    std::unique_ptr<FeedUpdater> makeUpdater(const QString &currentVersion = QStringLiteral("1.2.0"))
    {
        FeedUpdater::Configuration configuration;
        configuration.feedUrl = server.baseUrl().resolved(QUrl(QStringLiteral("/feed.json")));
        configuration.currentVersion = currentVersion;
        configuration.maximumFeedBytes = 1024;
        auto updater = std::make_unique<FeedUpdater>(configuration, scheduler, network);
        QObject::connect(updater.get(), &Updater::didFindValidUpdate, [this](const Updater::UpdateItem &item) {
            outcome = { Outcome::found, item, {} };
        });
        QObject::connect(updater.get(), &Updater::didNotFindUpdate, [this] {
            outcome = { Outcome::notFound, {}, {} };
        });
        QObject::connect(updater.get(), &Updater::didAbortWithError, [this](const QString &error) {
            outcome = { Outcome::aborted, {}, error };
        });
        return updater;
    }

    void serve(int status, const QByteArray &body)
    {
        server.route(
            "GET", QStringLiteral("/feed.json"), [status, body](const RecordedRequest &, QHttpServerResponder &r) {
                LoopbackHttpServer::reply(r, status, body);
            });
    }

    bool waitForOutcome()
    {
        return QTest::qWaitFor([this] { return outcome.kind != Outcome::none; }, 20000);
    }

    TestEnvironment environment;
    LoopbackHttpServer server;
    VirtualScheduler scheduler;
    QNetworkAccessManager network;
    Outcome outcome;
};

} // namespace

TEST_F(FeedUpdaterTest, RefusesToStartWithoutAUsableFeedOrVersion)
{
    struct Case {
        const char *name;
        QString feed;
        QString version;
    };
    const std::vector<Case> cases {
        { "no feed", QString(), QStringLiteral("1.0") },
        { "plain http to a remote host", QStringLiteral("http://updates.example.com/feed.json"),
            QStringLiteral("1.0") },
        { "other scheme", QStringLiteral("ftp://updates.example.com/feed.json"), QStringLiteral("1.0") },
        { "websocket on loopback", QStringLiteral("ws://127.0.0.1/feed.json"), QStringLiteral("1.0") },
        { "version not a number", QStringLiteral("https://updates.example.com/feed.json"), QStringLiteral("dev") },
    };
    for (const Case &c : cases) {
        FeedUpdater::Configuration configuration;
        configuration.feedUrl = QUrl(c.feed);
        configuration.currentVersion = c.version;
        FeedUpdater updater(configuration, scheduler, network);
        EXPECT_TRUE(updater.start().has_value()) << c.name;
        EXPECT_FALSE(updater.canCheckForUpdates()) << c.name;
        updater.checkForUpdates();
        scheduler.advance(48h);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FeedUpdaterTest, ChecksInTheBackgroundOnlyAfterStart)
{
    serve(200, R"({"version":"1.2.0"})");
    auto updater = makeUpdater();
    scheduler.advance(2h);
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing happens before start";
    EXPECT_FALSE(updater->canCheckForUpdates());

    ASSERT_FALSE(updater->start().has_value());
    EXPECT_TRUE(updater->canCheckForUpdates());
    scheduler.advance(1min);
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(outcome.kind, Outcome::notFound);
    EXPECT_EQ(server.requests().size(), 1);

    outcome = {};
    scheduler.advance(24h - 1min); // a day after start, well within the request's timeout
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(outcome.kind, Outcome::notFound) << outcome.error.toStdString();
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(FeedUpdaterTest, ReportsWhatTheFeedSays)
{
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        Outcome::Kind expected;
        QString display;
        QString version;
    };
    const std::vector<Case> cases {
        { "newer", 200, R"({"version":"1.10.0","displayVersion":"1.10"})", Outcome::found, QStringLiteral("1.10"),
            QStringLiteral("1.10.0") },
        { "newer without display version", 200, R"({"version":"1.2.1"})", Outcome::found, QString(),
            QStringLiteral("1.2.1") },
        { "texts from the feed are kept short", 200,
            R"({"version":"2.0.0-)" + QByteArray(200, 'b') + R"(","displayVersion":")" + QByteArray(200, 'd') + R"("})",
            Outcome::found, QString(64, QLatin1Char('d')), QStringLiteral("2.0.0-") + QString(58, QLatin1Char('b')) },
        { "texts padded with blanks are trimmed before they are cut", 200,
            R"({"version":")" + QByteArray(100, ' ') + R"(1.3.0","displayVersion":")" + QByteArray(100, '\t')
                + R"(1.3"})",
            Outcome::found, QStringLiteral("1.3"), QStringLiteral("1.3.0") },
        { "same version, shorter form", 200, R"({"version":"1.2"})", Outcome::notFound, {}, {} },
        { "older", 200, R"({"version":"1.1.9","displayVersion":"1.1.9"})", Outcome::notFound, {}, {} },
        { "version not a number", 200, R"({"version":"latest"})", Outcome::aborted, {}, {} },
        { "not json", 200, "<rss/>", Outcome::aborted, {}, {} },
        { "server error", 503, R"({"version":"9.0"})", Outcome::aborted, {}, {} },
        { "too large", 200, QByteArray(4096, ' ') + R"({"version":"9.0"})", Outcome::aborted, {}, {} },
    };
    for (const Case &c : cases) {
        serve(c.status, c.body);
        outcome = {};
        auto updater = makeUpdater();
        ASSERT_FALSE(updater->start().has_value());
        updater->checkForUpdates();
        EXPECT_FALSE(updater->canCheckForUpdates()) << c.name << ": no second check while one runs";
        ASSERT_TRUE(waitForOutcome()) << c.name;
        EXPECT_EQ(outcome.kind, c.expected) << c.name;
        EXPECT_EQ(outcome.item.displayVersionString, c.display) << c.name;
        EXPECT_EQ(outcome.item.versionString, c.version) << c.name;
        if (c.expected == Outcome::aborted) {
            EXPECT_FALSE(outcome.error.isEmpty()) << c.name;
        }
        EXPECT_TRUE(updater->canCheckForUpdates()) << c.name;
    }
}

TEST_F(FeedUpdaterTest, TheReleasePageIsTakenOnlyAsAnHttpsAddress)
{
    struct Case {
        const char *name;
        QByteArray link;
        QUrl expected;
    };
    const std::vector<Case> cases {
        { "https page", R"("https://example.com/pemo/releases/1.3.0")",
            QUrl(QStringLiteral("https://example.com/pemo/releases/1.3.0")) },
        { "no link", {}, {} },
        { "plain http", R"("http://example.com/pemo")", {} },
        { "a local file", R"("file:///home/user/pemo")", {} },
        { "a script", R"x("javascript:alert(1)")x", {} },
        { "credentials in the address", R"("https://user:secret@example.com/pemo")", {} },
        { "no host", R"("https:///pemo")", {} },
        { "not text", R"(42)", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray body = R"({"version":"1.3.0")";
        if (!c.link.isEmpty()) {
            body += R"(,"link":)" + c.link;
        }
        serve(200, body + "}");
        outcome = {};
        auto updater = makeUpdater();
        ASSERT_FALSE(updater->start().has_value());
        updater->checkForUpdates();
        ASSERT_TRUE(waitForOutcome());
        EXPECT_EQ(outcome.kind, Outcome::found);
        EXPECT_EQ(outcome.item.downloadPage, c.expected);
    }
}

TEST_F(FeedUpdaterTest, OneCheckAtATimeAndAHungServerTimesOut)
{
    server.route("GET", QStringLiteral("/feed.json"),
        [this](const RecordedRequest &, QHttpServerResponder &r) { server.hold(r); });
    auto updater = makeUpdater();
    ASSERT_FALSE(updater->start().has_value());
    scheduler.advance(1min);
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_FALSE(updater->canCheckForUpdates());
    updater->checkForUpdates(); // the user's check finds the background one under way
    PostedEvents::deliver();
    EXPECT_EQ(outcome.kind, Outcome::none);

    scheduler.advance(30s);
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(outcome.kind, Outcome::aborted);
    EXPECT_TRUE(updater->canCheckForUpdates());
    // The hung request's connection is closed now; a request of the user's check would have come before that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.heldConnectionsClosed(); }, 20000));
    EXPECT_EQ(server.requests().size(), 1);
}
