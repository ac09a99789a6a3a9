/*
 * Drives the realtime socket controller against a fake backend on a virtual clock and checks what
 * each callback reports, what the socket sends, and how it closes. The fixture starts the fake
 * server and points the Info plist's WorkerBaseURL at it. It then builds a controller whose header
 * provider and callbacks it owns. Every callback appends one text line to `events`, so a test
 * compares the order of callbacks as a string list. Calls run as spawned coroutines whose end and
 * error land in a shared Outcome, which the test polls through the server's wait loop. `settle()`
 * flushes the clock, the socket and posted events before asserting that nothing more happened.
 */
#include "realtime/PemoRealtimeSocketController.h"

#include "core/Async.h"
#include "services/AppBundleConfiguration.h"
#include "support/FakeRawRealtimeServer.h"
#include "support/FakeRealtimeBackendServer.h"
#include "support/LogCapture.h"
#include "support/PostedEvents.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Code = PemoRealtimeSocketError::Code;
using State = PemoRealtimeSocketController::ConnectionState;
using Step = FakeRealtimeBackendServer::Step;

namespace {

// How one asynchronous call ended.
struct Outcome {
    // Set only after the call has finished, whether it returned or threw, so waiting on it covers
    // both paths.
    bool ended = false;
    // Holds a thrown PemoRealtimeSocketError; `run` catches no other exception type.
    std::optional<PemoRealtimeSocketError> error;
};

class PemoRealtimeSocketControllerTest : public ::testing::Test
{
protected:
    // The server must be listening before its URL goes into the plist, because the default worker
    // URL builder resolves against that plist entry.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        environment.setInfoPlist({ { QStringLiteral("WorkerBaseURL"), server.baseUrl().toString() } });
        makeController();
    }

    // Called again by a test to replace the controller with another URL builder; every handler is
    // reinstalled on the new instance.
    void makeController(
        PemoRealtimeSocketController::WorkerURLBuilder workerURL = PemoRealtimeSocketController::defaultWorkerURL())
    {
        controller = std::make_unique<PemoRealtimeSocketController>(scheduler, std::move(workerURL));
        // Each call makes a fresh task, so `headerRequests` counts how often the controller
        // gathered headers.
        controller->requestHeadersProvider = [this]() -> QCoro::Task<HttpHeaders> {
            return gatherHeaders(this);
        };
        controller->onReady = [this] {
            events.append(QStringLiteral("ready"));
        };
        controller->onDisconnected = [this](const std::optional<PemoRealtimeSocketError> &error) {
            events.append(QStringLiteral("disconnected: ") + (error ? error->description() : QStringLiteral("-")));
        };
        controller->onUserTranscript = [this](const QString &text) {
            events.append(QStringLiteral("transcript: ") + text);
        };
        controller->onAssistantTextDelta = [this](const QString &text) {
            events.append(QStringLiteral("delta: ") + text);
        };
        controller->onAssistantTextDone = [this](const QString &text) {
            events.append(QStringLiteral("done: ") + text);
        };
        controller->onAssistantAudioChunk = [this](const QByteArray &data) {
            // Chunks are hex-encoded so raw bytes compare as text, e.g. bytes 01 02 become "audio:
            // 0102".
            events.append(QStringLiteral("audio: ") + QString::fromLatin1(data.toHex()));
        };
        controller->onAssistantAudioDone = [this] {
            events.append(QStringLiteral("audio done"));
        };
        controller->onAssistantError = [this](const QString &text) {
            events.append(QStringLiteral("error: ") + text);
        };
        controller->onPointDirective = [this](const PemoRealtimePointDirective &directive) {
            events.append(QStringLiteral("point: %1 %2,%3 %4")
                              .arg(directive.displayId)
                              .arg(directive.x)
                              .arg(directive.y)
                              .arg(directive.label));
        };
        controller->onDesktopActionRequest = [this](const PemoDesktopActionRequest &request) {
            // The tests expect `requiresApproval == true` to print as "approval=1".
            events.append(QStringLiteral("action: %1 %2 approval=%3")
                              .arg(request.id, rawValue(request.actionType))
                              .arg(request.requiresApproval));
        };
    }

    // The headers as the companion's provider gives them, after an optional (virtual) delay.
    static QCoro::Task<HttpHeaders> gatherHeaders(PemoRealtimeSocketControllerTest *test)
    {
        ++test->headerRequests;
        // The sleep runs on the virtual scheduler, so gathering finishes only when a test advances
        // the clock by at least `headerDelay`.
        if (test->headerDelay > 0ms) {
            QCoro::Task<bool> sleeping = test->scheduler.sleep(test->headerDelay);
            co_await std::move(sleeping);
        }
        // The turn ID carries CR LF and a fake header line so the upgrade request can show that
        // header values cannot add headers of their own.
        co_return AppBundleConfiguration::workerRequestHeaders(QStringLiteral("secret-token"),
            { { QStringLiteral("X-Pemo-Turn-ID"), QStringLiteral("turn-7\r\nX-Injected: 1") },
                { QStringLiteral("X-Pemo-Conversation-Session-ID"), QStringLiteral("session-3") } });
    }

    // The Outcome is shared between the test and the coroutine, so it stays valid however long
    // either side lives. A thrown error is recorded rather than escaping the task.
    template<typename Call> std::shared_ptr<Outcome> run(Call call)
    {
        auto outcome = std::make_shared<Outcome>();
        spawn(controller.get(), [outcome, call]() -> QCoro::Task<> {
            try {
                QCoro::Task<> task = call();
                co_await std::move(task);
            } catch (const PemoRealtimeSocketError &error) {
                outcome->error = error;
            }
            outcome->ended = true;
        });
        return outcome;
    }

    std::shared_ptr<Outcome> startConnect()
    {
        return run([this] { return controller->connect(); });
    }

    // Returns false if the condition still fails when the server's wait loop gives up; tests wrap
    // it in ASSERT/EXPECT.
    bool waitFor(const std::function<bool()> &condition) { return FakeRealtimeBackendServer::waitFor(condition); }
    bool waitForEnd(const std::shared_ptr<Outcome> &outcome)
    {
        // Capturing by reference is fine here because the wait runs to completion before this
        // function returns.
        return waitFor([&] { return outcome->ended; });
    }

    bool connectReady()
    {
        const auto outcome = startConnect();
        // True only when the call ended, threw nothing, and the controller reports ready
        // afterwards.
        return waitForEnd(outcome) && !outcome->error && controller->connectionState() == State::ready;
    }

    // Before checking that nothing more happened: what is due on the virtual clock has run, the connected client has
    // read every frame the server sent (a ping answered), and what that delivered is handled.
    void settle()
    {
        scheduler.runPending();
        // A ping round trip needs a connected client; without one there are no frames left to
        // flush.
        if (server.isClientConnected()) {
            EXPECT_TRUE(server.roundTrip());
        }
        PostedEvents::deliver();
    }

    // Holds the Info plist entries that the default worker URL builder reads.
    TestEnvironment environment;
    // Virtual clock shared with the controller, so handshake time-outs and session lifetime move
    // only when a test advances it.
    VirtualScheduler scheduler;
    FakeRealtimeBackendServer server;
    std::unique_ptr<PemoRealtimeSocketController> controller;
    // Virtual delay applied inside `gatherHeaders`; zero skips the sleep.
    std::chrono::milliseconds headerDelay { 0 };
    int headerRequests = 0;
    // One line per callback invocation, in call order.
    QStringList events;
};

} // namespace

TEST_F(PemoRealtimeSocketControllerTest, OpensTheBackendSocketWithTheRequestHeadersAndWaitsForReady)
{
    LogCapture log;
    // The line appended after `connect()` returns shows whether the caller resumed before or after
    // the ready handler ran.
    const auto outcome = run([this]() -> QCoro::Task<> {
        QCoro::Task<> connecting = controller->connect();
        co_await std::move(connecting);
        events.append(QStringLiteral("connect returned"));
    });
    ASSERT_TRUE(waitForEnd(outcome));
    ASSERT_FALSE(outcome->error) << outcome->error->what();
    EXPECT_EQ(controller->connectionState(), State::ready);
    EXPECT_TRUE(controller->hasReceivedReadyHandshake());
    // The waiting caller goes on only after the handler that received "ready" has finished.
    EXPECT_EQ(events, QStringList({ QStringLiteral("ready"), QStringLiteral("connect returned") }));

    ASSERT_EQ(server.connectionCount(), 1);
    const auto request = server.upgradeRequests().first();
    EXPECT_EQ(request.path, QStringLiteral("/v1/socket"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer secret-token"));
    EXPECT_EQ(request.header("X-Pemo-Device-ID"), AppBundleConfiguration::deviceIdentifier().toUtf8());
    EXPECT_FALSE(request.header("X-Pemo-Device-Name").isEmpty());
    EXPECT_EQ(request.header("X-Pemo-Conversation-Session-ID"), QByteArray("session-3"));
    // A value cannot smuggle in a header of its own.
    EXPECT_EQ(request.header("X-Pemo-Turn-ID"), QByteArray("turn-7X-Injected: 1"));
    EXPECT_FALSE(request.hasHeader("X-Injected"));

    // Already ready: connect() and the handshake wait return at once, without a second socket.
    EXPECT_TRUE(connectReady());
    const auto waiting = run([this] { return controller->waitForReadyHandshake(); });
    ASSERT_TRUE(waitForEnd(waiting));
    EXPECT_FALSE(waiting->error);
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(headerRequests, 1);
    // A successful connect must leave nothing in the log.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST_F(PemoRealtimeSocketControllerTest, EveryInboundTypeReachesItsCallbackAndTheRestIsIgnored)
{
    ASSERT_TRUE(connectReady());
    const auto message = [](const QString &type, const QJsonObject &members = {}) {
        return FakeRealtimeBackendServer::message(type, members);
    };
    // `x` is an integer and `y` is fractional, so the point callback must accept both number
    // forms.
    const QJsonObject point { { QStringLiteral("displayId"), QStringLiteral("42") }, { QStringLiteral("x"), 10 },
        { QStringLiteral("y"), 20.5 }, { QStringLiteral("label"), QStringLiteral("save") } };
    // Each step's fate can be read from `expected`. A transcript whose `transcript` is not a
    // string falls back to `text`. An empty delta is dropped. Audio arrives under the default key
    // and under `audioBase64`, while the `chunkBase64` frame yields no event. A point with only
    // `x` and an action request with only `id` are dropped. "Ready" with a capital letter and
    // `session.updated` are ignored. A JSON envelope sent as a binary frame is still handled, and
    // a second `ready` calls `onReady` again.
    server.play({
        Step::json(message(QStringLiteral("assistant.user_transcript"),
            { { QStringLiteral("transcript"), QStringLiteral("open mail") } })),
        Step::json(message(QStringLiteral("assistant.user_transcript"),
            { { QStringLiteral("transcript"), 5 }, { QStringLiteral("text"), QStringLiteral("fallback") } })),
        Step::json(
            message(QStringLiteral("assistant.text_delta"), { { QStringLiteral("delta"), QStringLiteral("Hel") } })),
        Step::json(message(QStringLiteral("assistant.text_delta"), { { QStringLiteral("delta"), QString() } })),
        Step::json(message(
            QStringLiteral("assistant.text_done"), { { QStringLiteral("finalText"), QStringLiteral("Hello") } })),
        Step::json(FakeRealtimeBackendServer::audioDelta(QByteArray("\x01\x02", 2))),
        Step::json(FakeRealtimeBackendServer::audioDelta(QByteArray(2, '\0'), QStringLiteral("audioBase64"))),
        Step::json(message(
            QStringLiteral("assistant.audio_delta"), { { QStringLiteral("chunkBase64"), QStringLiteral("AAA=\n") } })),
        Step::json(message(QStringLiteral("assistant.audio_done"))),
        Step::json(message(QStringLiteral("desktop.point"), { { QStringLiteral("point"), point } })),
        Step::json(message(QStringLiteral("desktop.point"), { { QStringLiteral("x"), 1 } })),
        Step::json(message(QStringLiteral("desktop.action_request"),
            { { QStringLiteral("requestId"), QStringLiteral("r1") },
                { QStringLiteral("actionType"), QStringLiteral("open_application") },
                { QStringLiteral("riskLevel"), QStringLiteral("explicit_approval") },
                { QStringLiteral("appName"), QStringLiteral("Files") } })),
        Step::json(
            message(QStringLiteral("desktop.action_request"), { { QStringLiteral("id"), QStringLiteral("r2") } })),
        Step::json(message(QStringLiteral("Ready"))),
        Step::json(message(
            QStringLiteral("session.updated"), { { QStringLiteral("nested"), QJsonArray { 1, QJsonObject {} } } })),
        Step::binary(QJsonDocument(
            message(QStringLiteral("assistant.error"), { { QStringLiteral("message"), QStringLiteral("quota") } }))
                         .toJson()),
        Step::json(message(QStringLiteral("ready"))),
    });
    const QStringList expected {
        QStringLiteral("ready"),
        QStringLiteral("transcript: open mail"),
        QStringLiteral("transcript: fallback"),
        QStringLiteral("delta: Hel"),
        QStringLiteral("done: Hello"),
        QStringLiteral("audio: 0102"),
        QStringLiteral("audio: 0000"),
        QStringLiteral("audio done"),
        QStringLiteral("point: 42 10,20.5 save"),
        QStringLiteral("action: r1 open_application approval=1"),
        QStringLiteral("error: quota"),
        QStringLiteral("ready"),
    };
    // Waiting for the exact list and then settling and comparing again proves that no extra event
    // arrives after the expected ones.
    EXPECT_TRUE(waitFor([&] { return events == expected; })) << events.join(u'\n').toStdString();
    settle();
    EXPECT_EQ(events, expected);
    // Nothing a handler could not use closed the session.
    EXPECT_EQ(controller->connectionState(), State::ready);
    EXPECT_TRUE(server.isClientConnected());
}

// The three action result payloads below are built from the request ID, approved, executed, the
// optional result and the optional error, as the expected JSON shows.
TEST_F(PemoRealtimeSocketControllerTest, SendsTheTwoOutboundMessagesInTheirShapes)
{
    // Not ready yet: nothing can be sent, and the socket is left alone.
    server.openingSequence = {};
    const auto connecting = startConnect();
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 1; }));
    EXPECT_EQ(controller->connectionState(), State::connecting);
    // A send before the ready handshake throws connectionClosed but leaves the opening socket
    // alone, so the later ready still completes the connect.
    const auto early = run([this] {
        return controller->send({ { QStringLiteral("type"), JSONValue::string(QStringLiteral("turn.interrupt")) } });
    });
    ASSERT_TRUE(waitForEnd(early));
    ASSERT_TRUE(early->error);
    EXPECT_EQ(early->error->code(), Code::connectionClosed);
    EXPECT_EQ(controller->connectionState(), State::connecting);

    server.sendJson(FakeRealtimeBackendServer::ready());
    ASSERT_TRUE(waitForEnd(connecting));
    ASSERT_FALSE(connecting->error);

    const auto interrupt = run([this] {
        return controller->send({ { QStringLiteral("type"), JSONValue::string(QStringLiteral("turn.interrupt")) } });
    });
    ASSERT_TRUE(waitForEnd(interrupt));
    EXPECT_FALSE(interrupt->error);

    PemoDesktopActionResultPayload full { QStringLiteral("r1"), true, true,
        JSONValue::Object { { QStringLiteral("ok"), JSONValue::boolean(true) },
            { QStringLiteral("appName"), JSONValue::string(QStringLiteral("Files")) } },
        std::nullopt };
    PemoDesktopActionResultPayload rejected { QStringLiteral("r2"), false, false, std::nullopt,
        QStringLiteral("The user rejected this desktop action.") };
    PemoDesktopActionResultPayload bare { QStringLiteral("r3"), true, false, std::nullopt, std::nullopt };
    // Each result is sent from its own spawned task; the checks below depend on them reaching the
    // server in spawn order, after the interrupt.
    for (const auto &result : { full, rejected, bare }) {
        spawn(controller.get(), [this, result] { return controller->sendDesktopActionResult(result); });
    }
    ASSERT_TRUE(waitFor([&] { return server.receivedTextFrames().size() == 4; }));
    // The exact text shows the compact serialization that goes over the wire.
    EXPECT_EQ(server.receivedTextFrames().first(), QStringLiteral("{\"type\":\"turn.interrupt\"}"));
    const QList<QJsonObject> messages = server.receivedMessages();
    EXPECT_EQ(messages[1],
        QJsonObject({ { QStringLiteral("type"), QStringLiteral("action.result") },
            { QStringLiteral("requestId"), QStringLiteral("r1") }, { QStringLiteral("approved"), true },
            { QStringLiteral("executed"), true },
            { QStringLiteral("result"),
                QJsonObject {
                    { QStringLiteral("ok"), true }, { QStringLiteral("appName"), QStringLiteral("Files") } } } }));
    EXPECT_EQ(messages[2],
        QJsonObject({ { QStringLiteral("type"), QStringLiteral("action.result") },
            { QStringLiteral("requestId"), QStringLiteral("r2") }, { QStringLiteral("approved"), false },
            { QStringLiteral("executed"), false },
            { QStringLiteral("error"), QStringLiteral("The user rejected this desktop action.") } }));
    // QJsonObject orders keys alphabetically; an absent result or error is left out entirely
    // rather than sent as null.
    EXPECT_EQ(messages[3].keys(),
        QStringList({ QStringLiteral("approved"), QStringLiteral("executed"), QStringLiteral("requestId"),
            QStringLiteral("type") }));
    // Sending produces no callbacks of its own.
    EXPECT_EQ(events, QStringList { QStringLiteral("ready") });
}

TEST_F(PemoRealtimeSocketControllerTest, OurCloseIsNormalAndSilentTheErrorPathGoesAwayAndReports)
{
    ASSERT_TRUE(connectReady());
    // `disconnect()` changes state and clears the handshake flag at once, before the server has
    // seen the close.
    controller->disconnect();
    EXPECT_EQ(controller->connectionState(), State::disconnected);
    EXPECT_FALSE(controller->hasReceivedReadyHandshake());
    ASSERT_TRUE(waitFor([&] { return server.clientCloseCode().has_value(); }));
    // 1000 is the WebSocket normal closure code; a close the controller starts itself reports
    // nothing through `onDisconnected`.
    EXPECT_EQ(*server.clientCloseCode(), 1000);
    controller->disconnect(); // harmless without a socket
    settle();
    EXPECT_EQ(events, QStringList { QStringLiteral("ready") });

    // A frame that is not an envelope closes the session as going away and reports why.
    events.clear();
    ASSERT_TRUE(connectReady());
    // A text frame with no `type` field is not an envelope.
    server.play({ Step::text("{\"kind\":\"ready\"}") });
    ASSERT_TRUE(waitFor([&] { return server.clientCloseCode().has_value(); }));
    // 1001 is the WebSocket "going away" code, used on the error path.
    EXPECT_EQ(*server.clientCloseCode(), 1001);
    EXPECT_EQ(events,
        QStringList({ QStringLiteral("ready"),
            QStringLiteral("disconnected: ") + PemoRealtimeEnvelope::missingTypeFieldDescription }));
    EXPECT_EQ(controller->connectionState(), State::disconnected);

    // The backend closing the session ends it on the error path too.
    events.clear();
    ASSERT_TRUE(connectReady());
    // Even a normal 1000 close started by the backend is reported as unexpected.
    server.play({ Step::close(1000) });
    ASSERT_TRUE(waitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(events.last(), QStringLiteral("disconnected: The Realtime connection closed unexpectedly."));

    // The error path itself, as the companion calls it, is harmless with nothing open.
    events.clear();
    // With no socket open, the error path still calls `onDisconnected`, here with no error, shown
    // as "-".
    controller->handleDisconnect(std::nullopt);
    EXPECT_EQ(events, QStringList { QStringLiteral("disconnected: -") });
}

TEST_F(PemoRealtimeSocketControllerTest, AMissingReadyFailsEveryWaiterTogetherAfterFiveSeconds)
{
    server.openingSequence = {};
    const auto first = startConnect();
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 1; }));
    const auto second = run([this] { return controller->waitForReadyHandshake(); });
    // Started while the first socket is still opening, so it waits on that socket instead of
    // opening another.
    const auto third = startConnect(); // joins the opening socket
    // `runPending` lets the spawned tasks start waiting. Then 4900 ms keeps the clock just short
    // of the five-second limit.
    scheduler.runPending();
    scheduler.advance(4900ms);
    settle();
    EXPECT_FALSE(first->ended);
    EXPECT_FALSE(second->ended);
    // The extra 100 ms brings the total to exactly 5000 ms, the point at which the handshake times
    // out.
    scheduler.advance(100ms);
    ASSERT_TRUE(waitFor([&] { return first->ended && second->ended && third->ended; }));
    for (const auto &outcome : { first, second, third }) {
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->code(), Code::readyHandshakeTimedOut);
    }
    // Three waiters fail, yet the error path reports only once.
    EXPECT_EQ(events, QStringList { QStringLiteral("disconnected: The Realtime bridge took too long to get ready.") });
    ASSERT_TRUE(waitFor([&] { return server.clientCloseCode().has_value(); }));
    EXPECT_EQ(*server.clientCloseCode(), 1001);
    EXPECT_EQ(server.connectionCount(), 1);
    // The later time-outs find nothing left to do.
    scheduler.advance(10s);
    settle();
    EXPECT_EQ(events.size(), 1);
}

TEST_F(PemoRealtimeSocketControllerTest, OverlappingConnectsShareOneSocketAndDisconnectWhileGatheringOpensNone)
{
    // Header gathering takes 200 ms of virtual time, so both connects start while the first
    // gathering is still running.
    headerDelay = 200ms;
    const auto first = startConnect();
    const auto second = startConnect();
    scheduler.runPending();
    scheduler.advance(200ms);
    ASSERT_TRUE(waitFor([&] { return first->ended && second->ended; }));
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error);
    EXPECT_EQ(server.connectionCount(), 1);
    // Both callers shared one header gathering and one socket.
    EXPECT_EQ(headerRequests, 1);

    // disconnect() while the headers are still being gathered: no socket, connectionClosed, no callback.
    controller->disconnect();
    const auto third = startConnect();
    const auto fourth = startConnect();
    // Starts the header gathering for the third and fourth connects. The next disconnect lands
    // during their 200 ms sleep, and advancing the clock lets the gathering finish with no socket
    // opened.
    scheduler.runPending();
    controller->disconnect();
    scheduler.advance(200ms);
    ASSERT_TRUE(waitFor([&] { return third->ended && fourth->ended; }));
    for (const auto &outcome : { third, fourth }) {
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->code(), Code::connectionClosed);
    }
    settle();
    // Still the single socket from the first half.
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(controller->connectionState(), State::disconnected);
    EXPECT_EQ(events, QStringList { QStringLiteral("ready") });
}

TEST_F(PemoRealtimeSocketControllerTest, AnActionResultOpensTheSessionWhenNeededAndFailuresGoToTheErrorPathOnce)
{
    // Closed: the result opens the socket, waits for ready, then goes out.
    spawn(controller.get(), [this] {
        return controller->sendDesktopActionResult({ QStringLiteral("r1"), true, true, std::nullopt, std::nullopt });
    });
    ASSERT_TRUE(waitFor([&] { return server.receivedTextFrames().size() == 1; }));
    EXPECT_EQ(server.receivedMessages().first().value(QStringLiteral("requestId")).toString(), QStringLiteral("r1"));

    // disconnect() while a result waits for the session: the result is dropped, nothing is reported.
    controller->disconnect();
    events.clear();
    server.openingSequence = {};
    spawn(controller.get(), [this] {
        return controller->sendDesktopActionResult({ QStringLiteral("r2"), true, true, std::nullopt, std::nullopt });
    });
    // A second connection means the result opened a new socket, which now waits for a ready that
    // never comes.
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 2; }));
    controller->disconnect();
    // 10 s is past the five-second handshake limit, yet the earlier disconnect means the time-out
    // reports nothing.
    scheduler.advance(10s);
    settle();
    EXPECT_TRUE(events.isEmpty()) << events.join(u'\n').toStdString();

    // A handshake time-out while a result waits is reported once, not once more by the result.
    spawn(controller.get(), [this] {
        return controller->sendDesktopActionResult({ QStringLiteral("r3"), true, true, std::nullopt, std::nullopt });
    });
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 3; }));
    // Exactly the five-second handshake limit, so the waiting result's time-out fires.
    scheduler.advance(5s);
    ASSERT_TRUE(waitFor([&] { return !events.isEmpty(); }));
    settle();
    // The time-out is reported once by the connection, not a second time by the waiting result.
    EXPECT_EQ(events, QStringList { QStringLiteral("disconnected: The Realtime bridge took too long to get ready.") });
}

TEST_F(PemoRealtimeSocketControllerTest, OnlyLoopbackMayUsePlainWebSockets)
{
    struct Case {
        const char *worker;
        const char *expected; // empty: refused
    };
    const Case cases[] = {
        { "https://api.example.com/base/v1/socket?region=eu", "wss://api.example.com/base/v1/socket?region=eu" },
        { "HTTPS://api.example.com:8443/v1/socket", "wss://api.example.com:8443/v1/socket" },
        { "http://127.0.0.1:9000/v1/socket", "ws://127.0.0.1:9000/v1/socket" },
        { "http://localhost/v1/socket", "ws://localhost/v1/socket" },
        { "http://[::1]:81/v1/socket", "ws://[::1]:81/v1/socket" },
        { "http://api.example.com/v1/socket", "" },
        { "http://10.0.0.1/v1/socket", "" },
        { "ftp://api.example.com/v1/socket", "" },
        { "/v1/socket", "" },
        { "", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.worker);
        const QUrl worker(QString::fromLatin1(c.worker));
        // An empty `expected` string marks a case that must be refused.
        if (*c.expected) {
            EXPECT_EQ(
                PemoRealtimeSocketController::realtimeSocketURL(worker).toString(), QString::fromLatin1(c.expected));
        } else {
            try {
                PemoRealtimeSocketController::realtimeSocketURL(worker);
                // Reached only when `realtimeSocketURL` returned instead of throwing.
                ADD_FAILURE() << "accepted";
            } catch (const PemoRealtimeSocketError &error) {
                EXPECT_EQ(error.code(), Code::invalidWorkerBaseURL);
            }
        }
    }

    // A controller whose backend is plain http on another host opens nothing; a result that needs the session
    // reports the failure on the error path.
    makeController([](const QString &path) { return QUrl(QStringLiteral("http://api.example.com") + path); });
    const auto outcome = startConnect();
    ASSERT_TRUE(waitForEnd(outcome));
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->description(), QStringLiteral("Pemo could not build the Realtime socket URL."));
    EXPECT_EQ(controller->connectionState(), State::disconnected);
    spawn(controller.get(), [this] {
        return controller->sendDesktopActionResult({ QStringLiteral("r1"), true, true, std::nullopt, std::nullopt });
    });
    ASSERT_TRUE(waitFor([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList { QStringLiteral("disconnected: Pemo could not build the Realtime socket URL.") });
    // No connection ever reached the fake server, for the connect or for the result.
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(PemoRealtimeSocketControllerTest, AQuietSessionStaysOpenUntilItsLifetimeEnds)
{
    ASSERT_TRUE(connectReady());
    // 59 minutes of silence must neither close the session nor report anything.
    scheduler.advance(59min);
    settle();
    EXPECT_EQ(controller->connectionState(), State::ready);
    EXPECT_EQ(events, QStringList { QStringLiteral("ready") });
    // The session lifetime ends between 59 and 60 minutes of virtual time, and the session closes
    // as going away with a time-out error.
    scheduler.advance(1min);
    ASSERT_TRUE(waitFor([&] { return server.clientCloseCode().has_value(); }));
    EXPECT_EQ(*server.clientCloseCode(), 1001);
    EXPECT_EQ(events.last(), QStringLiteral("disconnected: The request timed out."));
}

TEST_F(PemoRealtimeSocketControllerTest, AClosedOrReplacedSocketHasNoSayAnyMore)
{
    ASSERT_TRUE(connectReady());
    // Messages the backend sent before it saw our close are not delivered.
    server.play({ Step::json(FakeRealtimeBackendServer::message(
        QStringLiteral("assistant.text_delta"), { { QStringLiteral("delta"), QStringLiteral("late") } })) });
    controller->disconnect();
    // A new connect after disconnect opens a second socket; the late delta from the first must
    // still never appear.
    ASSERT_TRUE(connectReady());
    EXPECT_EQ(server.connectionCount(), 2);
    settle();
    EXPECT_EQ(events, QStringList({ QStringLiteral("ready"), QStringLiteral("ready") }));

    // Destroying the controller releases a session without closing it and without a callback; a caller still
    // waiting ends with connectionClosed.
    server.openingSequence = {};
    controller->disconnect();
    const auto waiting = startConnect();
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 3; }));
    controller.reset();
    ASSERT_TRUE(waitForEnd(waiting));
    ASSERT_TRUE(waiting->error);
    EXPECT_EQ(waiting->error->code(), Code::connectionClosed);
    // Still only the two ready lines: destruction calls no `onDisconnected`.
    EXPECT_EQ(events.size(), 2);
}

TEST_F(PemoRealtimeSocketControllerTest, OversizeAndMalformedFramesCloseTheSessionCleanly)
{
    // A message past the size limit, from a well-behaved server.
    ASSERT_TRUE(connectReady());
    // The payload alone is `maximumInboundMessageBytes` long, so with its JSON wrapper the message
    // is over the limit.
    const QByteArray huge = "{\"type\":\"assistant.text_delta\",\"delta\":\""
        + QByteArray(PemoRealtimeSocketController::maximumInboundMessageBytes, 'a') + "\"}";
    server.play({ Step::text(huge) });
    ASSERT_TRUE(waitFor([&] { return events.size() == 2; }));
    EXPECT_TRUE(events.last().startsWith(QStringLiteral("disconnected: "))) << events.last().toStdString();
    EXPECT_EQ(controller->connectionState(), State::disconnected);
    ASSERT_TRUE(waitFor([&] { return server.clientCloseCode().has_value(); }));
    // 1009 is the WebSocket "message too big" close code.
    EXPECT_EQ(*server.clientCloseCode(), 1009);

    // Frames a WebSocket library would never send.
    FakeRawRealtimeServer raw;
    ASSERT_TRUE(raw.start());
    // The existing controller connects to the raw server from here on, so its worker URL is read
    // again at connect time.
    environment.setInfoPlist({ { QStringLiteral("WorkerBaseURL"), raw.baseUrl().toString() } });
    // Each case starts with a ready frame, so the connect succeeds and the bad frame then hits a
    // ready session.
    const QByteArray ready = FakeRawRealtimeServer::textFrame("{\"type\":\"ready\"}");
    struct Case {
        QByteArray bytes;
        int closeCode;
    };
    // In order, the cases are an invalid UTF-8 text payload (1007), a frame that declares an
    // enormous length (1009), and the reserved opcode 0x3 (1002). Next come two 3 MiB fragments
    // that together make one 6 MiB message (1009), and a binary frame whose bytes do not parse as
    // an envelope (1001).
    const Case malformed[] = {
        { FakeRawRealtimeServer::textFrame("{\"type\":\"assistant.text_delta\",\"delta\":\"\xC3\x28\"}"), 1007 },
        { FakeRawRealtimeServer::frame(0x1, "{}", true, quint64(1) << 62), 1009 },
        { FakeRawRealtimeServer::frame(0x3, "{}"), 1002 },
        { FakeRawRealtimeServer::frame(0x1, QByteArray(3 * 1024 * 1024, 'a'), false)
                + FakeRawRealtimeServer::frame(0x0, QByteArray(3 * 1024 * 1024, 'a')),
            1009 },
        { FakeRawRealtimeServer::frame(0x2, "\xFF\xFE{}"), 1001 },
    };
    for (const Case &c : malformed) {
        SCOPED_TRACE(c.bytes.left(12).toHex().toStdString());
        events.clear();
        // Each iteration connects again, because the previous case left the controller
        // disconnected.
        raw.bytesAfterHandshake = ready + c.bytes;
        const auto outcome = startConnect();
        ASSERT_TRUE(waitForEnd(outcome));
        // Exactly two events are expected: ready, then the disconnect report caused by the bad
        // frame.
        ASSERT_TRUE(waitFor([&] { return events.size() == 2; })) << events.join(u'\n').toStdString();
        EXPECT_EQ(events.first(), QStringLiteral("ready"));
        EXPECT_TRUE(events.last().startsWith(QStringLiteral("disconnected: "))) << events.last().toStdString();
        EXPECT_EQ(controller->connectionState(), State::disconnected);
        // Settling and counting again shows that the bad frame produced a single report.
        settle();
        EXPECT_EQ(events.size(), 2);
        ASSERT_TRUE(waitFor([&] { return raw.clientCloseCode().has_value(); }));
        EXPECT_EQ(*raw.clientCloseCode(), c.closeCode);
    }
}
