/*
 * Exercises the analytics client against a local fake collector, with a virtual scheduler holding
 * every timed step so batching, the flush interval, retries and timeouts advance only when a test
 * says so, while the HTTP exchange itself runs over a real socket. Each test builds a client from
 * the fixture's configuration, sometimes installs it as the shared client that the free track
 * functions write to, and captures events. It then drains or advances the scheduler and waits in
 * real time for the reply before reading what the server received.
 */
#include "services/Analytics.h"

#include "core/Async.h"
#include "core/NetworkAccess.h"
#include "support/FakeAnalyticsServer.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class AnalyticsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    // Clients live on each test's stack, so the shared pointer is cleared before a later test
    // could reach a destroyed client.
    void TearDown() override { Analytics::setSharedClient(nullptr); }

    // Only the host varies between clients. With these values five captures fill one batch, a lone
    // event waits the full 30 s, 200 captures leave at most 50 queued, and a failing batch is sent
    // three times.
    AnalyticsClient::Configuration configuration(const QUrl &host) const
    {
        AnalyticsClient::Configuration c;
        c.projectApiKey = QStringLiteral("phc_testkey");
        c.host = host;
        c.distinctId = QStringLiteral("anon-1");
        c.batchSize = 5;
        c.flushInterval = 30s;
        c.maximumQueuedEvents = 50;
        c.maximumAttempts = 3;
        c.retryDelay = 5s;
        c.requestTimeout = 10s;
        return c;
    }

    // Lets a request that is on the wire finish (real time: the socket is real).
    void settle(AnalyticsClient &client)
    {
        // qWaitFor keeps the event loop turning between checks, which is what delivers the reply;
        // the 20000 ms cap turns a stuck request into a failure instead of a hang.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !client.hasRequestInFlight(); }, 20000));
    }

    TestEnvironment environment;
    VirtualScheduler scheduler;
    QNetworkAccessManager network;
    FakeAnalyticsServer server;
};

} // namespace

// Five events equal batchSize, so the fifth capture posts a send instead of waiting for the
// interval, and all five go out in one POST.
TEST_F(AnalyticsTest, AppOpenedAndDerivedEventsArriveInOneBatch)
{
    environment.setInfoPlist({ { QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4.2") } });
    AnalyticsClient client(configuration(server.baseUrl()), scheduler, network);
    Analytics::setSharedClient(&client);

    trackAppOpened();
    trackUserMessageSent(QStringLiteral("abc"));
    trackAIResponseReceived(QStringLiteral("🇲🇽 ok"));
    // A missing label is sent as "unknown" while an empty one stays empty, as events 3 and 4 show
    // below.
    trackElementPointed(std::nullopt);
    trackElementPointed(QString());
    EXPECT_EQ(server.requests().size(), 0); // batch full: posted, not sent inline
    scheduler.runPending();
    ASSERT_TRUE(server.waitForRequests(1));
    settle(client);

    const QList<QJsonObject> batches = server.receivedBatches();
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches.first().value(QStringLiteral("api_key")).toString(), QStringLiteral("phc_testkey"));
    const QList<QJsonObject> events = server.receivedEvents();
    ASSERT_EQ(events.size(), 5);
    const auto property = [&](int index, const char *key) {
        return events.at(index).value(QStringLiteral("properties")).toObject().value(QString::fromLatin1(key));
    };
    EXPECT_EQ(events.at(0).value(QStringLiteral("event")).toString(), QStringLiteral("app_opened"));
    EXPECT_EQ(property(0, "app_version").toString(), QStringLiteral("1.4.2"));
    EXPECT_EQ(property(0, "distinct_id").toString(), QStringLiteral("anon-1"));
    EXPECT_EQ(property(1, "character_count").toInt(), 3);
    EXPECT_EQ(property(1, "transcript").toString(), QStringLiteral("abc"));
    // QString::size() of this text is 7, since each of the flag's two code points takes two UTF-16
    // units, so 4 shows the count is of visible characters: flag, space, o, k.
    EXPECT_EQ(property(2, "character_count").toInt(), 4); // the flag is one character
    EXPECT_EQ(property(3, "element_label").toString(), QStringLiteral("unknown"));
    EXPECT_EQ(property(4, "element_label").toString(), QString());
    EXPECT_FALSE(events.at(0).value(QStringLiteral("timestamp")).toString().isEmpty());
    EXPECT_EQ(client.pendingCount(), 0);
}

// One event is below batchSize, so only the 30 s flush interval sends it; with no
// CFBundleShortVersionString in the plist its app_version is "unknown".
TEST_F(AnalyticsTest, MissingVersionIsUnknownAndSmallBatchesWaitForTheInterval)
{
    AnalyticsClient client(configuration(server.baseUrl()), scheduler, network);
    Analytics::setSharedClient(&client);
    trackAppOpened();
    scheduler.advance(29s);
    EXPECT_EQ(server.requests().size(), 0);
    scheduler.advance(1s);
    ASSERT_TRUE(server.waitForRequests(1));
    settle(client);
    ASSERT_EQ(server.receivedEvents().size(), 1);
    EXPECT_EQ(server.receivedEvents()
                  .first()
                  .value(QStringLiteral("properties"))
                  .toObject()
                  .value(QStringLiteral("app_version")),
        QStringLiteral("unknown"));
}

TEST_F(AnalyticsTest, FailingEndpointsNeverBlockAndAreRetriedABoundedNumberOfTimes)
{
    enum class Failure { Refused, Error500, Hanging };
    for (const Failure failure : { Failure::Refused, Failure::Error500, Failure::Hanging }) {
        FakeAnalyticsServer target;
        QUrl host;
        if (failure == Failure::Refused) {
            // The listener is destroyed at the end of this block, leaving its address with nothing
            // behind it, so connections are refused.
            LoopbackHttpServer closed;
            ASSERT_TRUE(closed.start());
            host = closed.baseUrl();
        } else {
            ASSERT_TRUE(target.start());
            target.setMode(
                failure == Failure::Error500 ? FakeAnalyticsServer::Mode::Fail500 : FakeAnalyticsServer::Mode::Hang);
            host = target.baseUrl();
        }
        AnalyticsClient client(configuration(host), scheduler, network);
        for (int i = 0; i < 200; ++i) {
            client.capture(QStringLiteral("push_to_talk_started"));
        }
        EXPECT_LE(client.pendingCount(), 50);

        // Each pass sends the head batch once. For a hanging server the 10 s request timeout must
        // fire before the attempt ends. The retry then waits 5 s after the first failure and 10 s
        // after the second, and no delay follows the third, the last of maximumAttempts.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            scheduler.runPending();
            if (failure == Failure::Hanging) {
                ASSERT_TRUE(target.waitForRequests(attempt));
                scheduler.advance(10s); // the request timeout aborts it
            }
            settle(client);
            if (attempt < 3) {
                scheduler.advance(5s * attempt); // the retry delay grows with each attempt
            }
        }
        if (failure != Failure::Refused) {
            EXPECT_EQ(target.requests().size(), 3) << int(failure);
        }
        // The first batch was given up after three attempts; the rest are still queued, bounded.
        EXPECT_EQ(client.pendingCount(), 45) << int(failure);
    }
}

TEST_F(AnalyticsTest, FlushDeliversWithinItsBoundOrGivesUp)
{
    AnalyticsClient client(configuration(server.baseUrl()), scheduler, network);
    client.capture(QStringLiteral("a"));
    client.capture(QStringLiteral("b"));
    std::optional<bool> flushed;
    QObject context;
    spawn(&context, [&]() -> QCoro::Task<> { flushed = co_await client.flush(2s); });
    // The check also drains the scheduler, since flush's send is posted there while its reply
    // arrives in real time.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            scheduler.runPending();
            return flushed.has_value();
        },
        20000));
    EXPECT_TRUE(*flushed);
    EXPECT_EQ(server.receivedEvents().size(), 2);

    server.setMode(FakeAnalyticsServer::Mode::Hang);
    client.capture(QStringLiteral("c"));
    flushed.reset();
    spawn(&context, [&]() -> QCoro::Task<> { flushed = co_await client.flush(2s); });
    scheduler.runPending();
    ASSERT_TRUE(server.waitForRequests(2));
    // 2 s reaches the flush bound well before the 10 s request timeout, so flush gives up while
    // the request still hangs, and the result is already set when advance returns.
    scheduler.advance(2s);
    ASSERT_TRUE(flushed.has_value());
    EXPECT_FALSE(*flushed);
}

TEST_F(AnalyticsTest, AClientGoingAwayAfterItsSchedulerDropsItsRequestWithoutARetry)
{
    // As at exit: the client, a child of the application, goes after the scheduler the application also held.
    auto ownScheduler = std::make_unique<VirtualScheduler>();
    auto client = std::make_unique<AnalyticsClient>(configuration(server.baseUrl()), *ownScheduler, network);
    server.setMode(FakeAnalyticsServer::Mode::Hang);
    for (int i = 0; i < 5; ++i) {
        client->capture(QStringLiteral("e%1").arg(i));
    }
    ownScheduler->runPending();
    ASSERT_TRUE(server.waitForRequests(1));
    // The scheduler goes first, then the client with its request still in flight; processEvents
    // gives any queued retry a chance to run, yet the count must stay at one.
    ownScheduler.reset();
    client.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests().size(), 1);
}

// A key of only spaces counts as missing and an http host is refused; either way capture drops the
// event at once.
TEST_F(AnalyticsTest, WithoutKeyOrSecureHostEventsAreDropped)
{
    auto noKey = configuration(server.baseUrl());
    noKey.projectApiKey = QStringLiteral("  ");
    auto plainHost = configuration(QUrl(QStringLiteral("http://analytics.example.com")));
    for (const auto &c : { noKey, plainHost }) {
        AnalyticsClient client(c, scheduler, network);
        EXPECT_FALSE(client.isEnabled());
        client.capture(QStringLiteral("app_opened"));
        EXPECT_EQ(client.pendingCount(), 0);
    }
    scheduler.advance(60s);
    EXPECT_EQ(server.requests().size(), 0);
}

// The key is trimmed, and the anonymous id made on the first call is read back on the next, so
// both calls agree.
TEST_F(AnalyticsTest, ConfigurationComesFromTheBundleWithAStableAnonymousId)
{
    environment.setInfoPlist({ { QStringLiteral("AnalyticsProjectAPIKey"), QStringLiteral(" phc_x ") },
        { QStringLiteral("AnalyticsHost"), QStringLiteral("https://analytics.example.com") } });
    const auto first = Analytics::configurationFromBundle();
    EXPECT_EQ(first.projectApiKey, QStringLiteral("phc_x"));
    EXPECT_EQ(first.host, QUrl(QStringLiteral("https://analytics.example.com")));
    EXPECT_FALSE(first.distinctId.isEmpty());
    EXPECT_EQ(Analytics::configurationFromBundle().distinctId, first.distinctId);
}
