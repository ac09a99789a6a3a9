/*
 * Drives AssemblyAIStreamingTranscriptionProvider end to end against two local fakes: one hands
 * out tokens over HTTP, the other plays the streaming service over a WebSocket. The fixture points
 * WorkerBaseURL at the token fake and builds the provider on a VirtualScheduler, so sockets run in
 * real time while the provider's deadlines move only when a test advances the scheduler. start()
 * runs startStreamingSession as a coroutine and turns each callback into a line in events, which
 * tests then wait on or compare; each start clears the outcome of the one before.
 */
#include "voice/AssemblyAIStreamingTranscriptionProvider.h"

#include "core/Async.h"
#include "support/FakeAudioCaptureEngine.h"
#include "support/FakeStreamingTranscriptionServer.h"
#include "support/FakeTranscribeTokenServer.h"
#include "support/LogCapture.h"
#include "support/OwnProcess.h"
#include "support/PostedEvents.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "voice/TranscriptionReply.h"

#include <QTest>
#include <QThreadPool>
#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>
#include <link.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

class AssemblyAIStreamingTranscriptionProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The info plist and the provider both take the fakes' addresses, so both servers must be
        // listening first.
        ASSERT_TRUE(tokenServer.start());
        ASSERT_TRUE(streamingServer.start());
        environment.setInfoPlist({ { QStringLiteral("WorkerBaseURL"), tokenServer.baseUrl().toString() } });
        provider = std::make_unique<AssemblyAIStreamingTranscriptionProvider>(
            scheduler, headersProvider(), streamingServer.endpoint());
    }

    WorkerRequestHeadersProvider headersProvider()
    {
        // Each call yields the bearer access token plus a turn header; the first fixture test
        // checks that both reach the token request.
        return []() -> QCoro::Task<HttpHeaders> {
            co_return AppBundleConfiguration::workerRequestHeaders(
                QStringLiteral("access-token"), { { QStringLiteral("X-Pemo-Turn-ID"), QStringLiteral("turn-7") } });
        };
    }

    // Starts a session as dictation does and waits (real time, for the sockets) until the start has ended.
    bool start(CancelToken token = CancelToken(), bool wait = true)
    {
        // Clears the outcome of any earlier start, so these fields describe only this one.
        startEnded = false;
        startError.reset();
        session.reset();
        // Spawned on the provider; a failed start is caught and kept in startError instead of
        // escaping the coroutine.
        spawn(provider.get(), [this, token]() -> QCoro::Task<> {
            try {
                BuddyTranscriptionProvider::TextCallback onUpdate = [this](const QString &text) {
                    events.append(QStringLiteral("update: ") + text);
                };
                BuddyTranscriptionProvider::TextCallback onFinal = [this](const QString &text) {
                    events.append(QStringLiteral("final: ") + text);
                };
                BuddyTranscriptionProvider::ErrorCallback onError = [this](const BuddyTranscriptionError &error) {
                    events.append(QStringLiteral("error: ") + error.message());
                };
                auto starting = provider->startStreamingSession(
                    { QStringLiteral("Codex"), QStringLiteral("Claude") }, onUpdate, onFinal, onError, token);
                session = co_await std::move(starting);
            } catch (const BuddyTranscriptionError &error) {
                startError = error;
            }
            startEnded = true;
        });
        // With wait false the call returns at once and the test drives the start itself, as the
        // cancellation test does.
        return !wait || QTest::qWaitFor([this] { return startEnded; }, 10000);
    }

    bool waitForEvents(int count)
    {
        // Waits for at least count events, so extra ones do not fail the wait; exact contents are
        // compared afterwards.
        return QTest::qWaitFor([&] { return events.size() >= count; }, 20000);
    }

    TestEnvironment environment;
    VirtualScheduler scheduler;
    FakeTranscribeTokenServer tokenServer;
    FakeStreamingTranscriptionServer streamingServer;
    std::unique_ptr<AssemblyAIStreamingTranscriptionProvider> provider;
    std::shared_ptr<BuddyStreamingTranscriptionSession> session;
    std::optional<BuddyTranscriptionError> startError;
    bool startEnded = false;
    QStringList events;
};

// How many shared objects the process has mapped.
int loadedObjectCount()
{
    int count = 0;
    // dl_iterate_phdr calls the lambda once per loaded object; returning 0 keeps the walk going,
    // so the counter ends at the total.
    dl_iterate_phdr(
        [](dl_phdr_info *, size_t, void *counter) {
            ++*static_cast<int *>(counter);
            return 0;
        },
        &count);
    return count;
}

} // namespace

// Without the servers of the fixture, which load the TLS library themselves, and in a process of its own: what an
// earlier test of this program loaded stays loaded.
TEST(AssemblyAIStreamingTranscriptionProviderPreparationTest, AfterThePreparationTheSessionsSocketLoadsNoLibrary)
{
    // Outside its own process the test runs itself again in a child and reports only whether that
    // run passed.
    if (!OwnProcess::isActive()) {
        EXPECT_TRUE(OwnProcess::runCurrentTest());
        return;
    }
    VirtualScheduler scheduler;
    AssemblyAIStreamingTranscriptionProvider provider(
        scheduler, deviceWorkerRequestHeadersProvider(), QUrl(QStringLiteral("ws://127.0.0.1:9")));
    const int before = loadedObjectCount();
    // The test expects the preparation itself to map new objects, so that the socket created later
    // maps none.
    provider.prepareForRecording();
    // The loading runs on the shared pool's workers.
    QThreadPool::globalInstance()->waitForDone();

    const int loaded = loadedObjectCount();
    EXPECT_GT(loaded, before) << "the preparation loads what the socket needs";
    // What the session creates when it opens.
    QWebSocket socket;
    // Constructing the socket, as the session does when it opens, must map no new object.
    EXPECT_EQ(loadedObjectCount(), loaded);
}

TEST_F(AssemblyAIStreamingTranscriptionProviderTest, StartFetchesATokenWithTheInjectedHeadersAndOpensTheSocket)
{
    LogCapture log;
    ASSERT_TRUE(start());
    // On failure the start's error text is printed to explain the missing session.
    ASSERT_TRUE(session) << (startError ? startError->message().toStdString() : "");
    const auto requests = tokenServer.requests(QStringLiteral("/transcribe-token"));
    // Exactly one token request per start: an empty POST carrying the injected headers and a
    // device id.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_TRUE(requests[0].body.isEmpty());
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Bearer access-token"));
    EXPECT_EQ(requests[0].header("X-Pemo-Turn-ID"), QByteArray("turn-7"));
    EXPECT_FALSE(requests[0].header("X-Pemo-Device-ID").isEmpty());

    const QUrlQuery query(streamingServer.lastRequestUrl());
    EXPECT_EQ(streamingServer.lastRequestUrl().path(), QStringLiteral("/v3/ws"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("token")), tokenServer.token);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("keyterms_prompt"), QUrl::FullyDecoded),
        QStringLiteral("[\"Codex\",\"Claude\"]"));
    // The token reaches the service only in the query: no Authorization header goes to the socket,
    // and no log line holds even the token's first eight characters.
    EXPECT_TRUE(streamingServer.lastAuthorizationHeader().isEmpty()) << "the token is the only credential";
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(tokenServer.token.left(8))) << line.toStdString();
    }

    // Audio goes out as 16 kHz PCM frames, one per microphone buffer.
    std::vector<QAudioBuffer> buffers(4, FakeAudioCaptureEngine::constantBuffer(0.25f));
    // Buffers are appended from a thread other than the event loop's, as a microphone callback
    // would.
    std::thread capture([&] {
        for (const auto &buffer : buffers) {
            session->appendAudioBuffer(buffer);
        }
    });
    capture.join();
    // Requires at least three of the four buffers to arrive as frames, and the byte count to be
    // even, that is whole 16-bit samples.
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamingServer.receivedAudioFrameCount() >= 3; }, 20000));
    EXPECT_EQ(streamingServer.receivedAudio().size() % 2, 0);

    session->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamingServer.clientCloseCode().has_value(); }, 20000));
    // Cancel sends Terminate and then closes with code 1001, going away.
    EXPECT_EQ(*streamingServer.clientCloseCode(), 1001);
    EXPECT_EQ(streamingServer.receivedControlTypes(), QStringList { QStringLiteral("Terminate") });
}

TEST_F(AssemblyAIStreamingTranscriptionProviderTest, TokenRepliesThatAreNotATokenFailTheStartWithTheirTexts)
{
    struct Case {
        int status;
        QByteArray body;
        QString expected;
    };
    // Non-200 replies quote the body, with undecodable bytes as 'unknown' and 400 bytes cut to 300
    // characters plus an ellipsis; a 200 whose token is not a string, is not JSON, or exceeds
    // maximumTokenReplyBytes fails as invalid or too large.
    const Case cases[] = {
        { 401, "expired", QStringLiteral("Failed to fetch AssemblyAI token (HTTP 401): expired") },
        { 500, QByteArray("\xff\xfe"), QStringLiteral("Failed to fetch AssemblyAI token (HTTP 500): unknown") },
        { 502, QByteArray(400, 'x'),
            QStringLiteral("Failed to fetch AssemblyAI token (HTTP 502): ") + QString(300, u'x')
                + QStringLiteral("…") },
        { 200, "{\"token\":5}", QStringLiteral("Invalid token response from proxy.") },
        { 200, "not json", QStringLiteral("Invalid token response from proxy.") },
        { 200, "{\"token\":\"" + QByteArray(TranscriptionReply::maximumTokenReplyBytes, 't') + "\"}",
            TranscriptionReply::tooLargeText(TranscriptionReply::maximumTokenReplyBytes) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        tokenServer.scriptedReply = std::make_pair(c.status, c.body);
        ASSERT_TRUE(start());
        ASSERT_TRUE(startError);
        EXPECT_EQ(startError->message(), c.expected);
        EXPECT_FALSE(startError->isCancellation());
    }
    // No failed token reply ever leads to a socket connection.
    EXPECT_EQ(streamingServer.connectionCount(), 0);

    // An empty token is still a token.
    tokenServer.scriptedReply = std::make_pair(200, QByteArray("{\"token\":\"\"}"));
    ASSERT_TRUE(start());
    ASSERT_TRUE(session);
    EXPECT_TRUE(QUrlQuery(streamingServer.lastRequestUrl()).hasQueryItem(QStringLiteral("token")));
}

TEST_F(AssemblyAIStreamingTranscriptionProviderTest, TurnsAssembleIntoOneRunningTranscript)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(session);
    streamingServer.sendTurn(QStringLiteral("hello"), 0, false);
    streamingServer.sendTurn(QStringLiteral("hello there"), std::nullopt, true);
    streamingServer.sendTurn(QStringLiteral("how are"), std::nullopt, false);
    // The formatted version replaces the plain one of the same turn, never the reverse.
    streamingServer.sendTurn(QStringLiteral("Hello there."), 0, true, true);
    streamingServer.sendTurn(QStringLiteral("hello there"), 0, true);
    streamingServer.sendTurn(QString(), std::nullopt, true); // ends turn 1 empty: stores nothing
    // Traced: 'hello' opens turn 0; the unnumbered ending 'hello there' belongs to the turn in
    // progress; 'how are' starts the next turn; the formatted turn 0 gives 'Hello there.'; the
    // plain turn 0 after it and the empty ending turn leave that text unchanged but each still
    // emit an update.
    const QStringList expected { "update: hello", "update: hello there", "update: hello there how are",
        "update: Hello there.", "update: Hello there.", "update: Hello there." };
    // Waits for exactly this list, printing what arrived on timeout.
    EXPECT_TRUE(QTest::qWaitFor([&] { return events == expected; }, 20000)) << events.join(u'\n').toStdString();
    session->cancel();
}

TEST_F(AssemblyAIStreamingTranscriptionProviderTest, TheFinalTranscriptComesFromTheEndingTurnOrTheDeadline)
{
    // Nothing heard: the empty final after 1.4 s, once.
    ASSERT_TRUE(start());
    ASSERT_TRUE(session);
    // Requesting the final transcript sends ForceEndpoint first and starts a 1.4 s deadline on the
    // virtual scheduler.
    session->requestFinalTranscript();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !streamingServer.receivedControlTypes().isEmpty(); }, 20000));
    EXPECT_EQ(streamingServer.receivedControlTypes(), QStringList { QStringLiteral("ForceEndpoint") });
    // At 1399 ms nothing is due; the next millisecond fires the deadline, which delivers the empty
    // final and then sends Terminate.
    scheduler.advance(1399ms);
    EXPECT_TRUE(events.isEmpty());
    scheduler.advance(1ms);
    EXPECT_EQ(events, QStringList { QStringLiteral("final: ") });
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamingServer.receivedControlTypes().size() == 2; }, 20000));
    EXPECT_EQ(streamingServer.receivedControlTypes().last(), QStringLiteral("Terminate"));
    // Five more seconds bring no second final, so the final is delivered once.
    scheduler.advance(5s);
    EXPECT_EQ(events.size(), 1);
    session->cancel();

    // An ending turn after the request delivers at once and is followed by Terminate; a second one only updates.
    events.clear();
    // The fake answers ForceEndpoint with two ending turns, numbered 0 and 1.
    streamingServer.onControlMessage = [this](const QString &type) {
        if (type == QStringLiteral("ForceEndpoint")) {
            streamingServer.sendTurn(QStringLiteral("open the terminal"), 0, true);
            streamingServer.sendTurn(QStringLiteral("please"), 1, true);
        }
    };
    ASSERT_TRUE(start());
    ASSERT_TRUE(session);
    session->requestFinalTranscript();
    ASSERT_TRUE(waitForEvents(3));
    // The first ending turn after the request becomes the final; turn 1 then only updates the
    // running text.
    EXPECT_EQ(events,
        (QStringList { "update: open the terminal", "final: open the terminal", "update: open the terminal please" }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamingServer.receivedControlTypes().size() == 2; }, 20000));
    EXPECT_EQ(streamingServer.receivedControlTypes(), (QStringList { "ForceEndpoint", "Terminate" }));
    // Two seconds are past the 1.4 s deadline, and still no further event appears.
    scheduler.advance(2s);
    EXPECT_EQ(events.size(), 3) << "the deadline was cancelled";
    session->cancel();
}

TEST_F(AssemblyAIStreamingTranscriptionProviderTest, AudioHandedOverBeforeTheReleaseLeavesBeforeForceEndpoint)
{
    // The last buffers reach the session just before the release, with no turn of the event loop in between.
    const auto handOver = [this](int count) {
        // Appends from another thread and joins before returning, so the buffers are queued when
        // the next call comes but no event-loop pass has run.
        std::thread capture([this, count] {
            for (int i = 0; i < count; ++i) {
                session->appendAudioBuffer(FakeAudioCaptureEngine::constantBuffer(0.25f));
            }
        });
        capture.join();
    };
    ASSERT_TRUE(start());
    ASSERT_TRUE(session);
    handOver(6);
    session->requestFinalTranscript();
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamingServer.receivedControlTypes().size() == 1; }, 20000));
    // Fires the deadline so that Terminate follows and the frame log is complete.
    scheduler.advance(1400ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamingServer.receivedControlTypes().size() == 2; }, 20000));
    QStringList log = streamingServer.receivedFrameLog();
    const qsizetype audioFrames = log.count(QStringLiteral("audio"));
    EXPECT_GE(audioFrames, 5);
    // ForceEndpoint's index equals the number of audio frames, so every audio frame left before
    // it.
    EXPECT_EQ(log.indexOf(QStringLiteral("ForceEndpoint")), audioFrames) << log.join(u' ').toStdString();
    EXPECT_EQ(log.last(), QStringLiteral("Terminate"));
    session->cancel();

    // Cancelled right after the last buffers: they still leave, then Terminate, then the close.
    ASSERT_TRUE(start());
    ASSERT_TRUE(session);
    handOver(4);
    // Cancel without a final request: the queued audio still goes out, then exactly one Terminate
    // ends the log before the close.
    session->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamingServer.clientCloseCode().has_value(); }, 20000));
    log = streamingServer.receivedFrameLog();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_GE(log.count(QStringLiteral("audio")), 3);
    EXPECT_EQ(log.last(), QStringLiteral("Terminate")) << log.join(u' ').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Terminate")), 1);
}

TEST_F(AssemblyAIStreamingTranscriptionProviderTest, ATurnNumberBeyondExactJsonFailsTheSession)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(session);
    // 1e300 is integral but beyond exact JSON integers, so decoding fails and the session reports
    // an unreadable message through its error callback.
    streamingServer.sendRaw(QStringLiteral(R"({"type":"Turn","transcript":"hello","turn_order":1e300})"));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events, QStringList { QStringLiteral("error: AssemblyAI sent a message that could not be read.") });
    session->cancel();
}

TEST_F(AssemblyAIStreamingTranscriptionProviderTest, ADropAfterTheReleaseDeliversWhatWasHeardInsteadOfAnError)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(session);
    streamingServer.sendTurn(QStringLiteral("open the"), 0, false);
    ASSERT_TRUE(waitForEvents(1));
    session->requestFinalTranscript();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !streamingServer.receivedControlTypes().isEmpty(); }, 20000));
    // A drop after ForceEndpoint went out turns the running text into the final.
    streamingServer.dropConnection();
    ASSERT_TRUE(waitForEvents(2));
    // The drop's own handling, had it reported an error besides, is delivered by now.
    PostedEvents::deliver();
    EXPECT_EQ(events, (QStringList { "update: open the", "final: open the" }));

    // Before the release the same drop is an error.
    events.clear();
    ASSERT_TRUE(start());
    ASSERT_TRUE(session);
    streamingServer.sendTurn(QStringLiteral("open the"), 0, false);
    ASSERT_TRUE(waitForEvents(1));
    // The same drop with no final request pending is reported through the error callback.
    streamingServer.dropConnection();
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events.first(), QStringLiteral("update: open the"));
    EXPECT_TRUE(events.last().startsWith(QStringLiteral("error: ")));
}

TEST_F(AssemblyAIStreamingTranscriptionProviderTest, AnErrorBeforeBeginFailsTheStartWithTheServicesText)
{
    // The fake sends an Error frame before Begin; its text becomes both the start's error and a
    // single error callback.
    streamingServer.greeting = FakeStreamingTranscriptionServer::Greeting::errorBeforeBegin;
    ASSERT_TRUE(start());
    ASSERT_TRUE(startError);
    EXPECT_EQ(startError->message(), QStringLiteral("Invalid token"));
    EXPECT_FALSE(startError->isCancellation());
    EXPECT_EQ(events, QStringList { QStringLiteral("error: Invalid token") });
}

TEST_F(AssemblyAIStreamingTranscriptionProviderTest, AStartCancelledWhileBeginIsWithheldReturnsAtOnce)
{
    // The fake accepts the socket but never sends Begin, so the start waits until it is cancelled.
    streamingServer.greeting = FakeStreamingTranscriptionServer::Greeting::withhold;
    CancelToken token;
    ASSERT_TRUE(start(token, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamingServer.isClientConnected(); }, 20000));
    // Delivers pending events so that startEnded being false reflects only the missing Begin.
    PostedEvents::deliver();
    EXPECT_FALSE(startEnded) << "the start waits for Begin";
    token.cancel();
    // Two passes of the event loop, with no waiting, must be enough for the cancellation to end
    // the start.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(startEnded);
    ASSERT_TRUE(startError);
    EXPECT_TRUE(startError->isCancellation());
    // A cancelled start yields no session and closes the socket it had opened.
    EXPECT_FALSE(session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !streamingServer.isClientConnected(); }, 20000))
        << "the abandoned socket is closed";

    // Cancelled while the token request hangs.
    tokenServer.holdReplies = true;
    CancelToken second;
    ASSERT_TRUE(start(second, false));
    // Two requests, counting the one made by the first start.
    ASSERT_TRUE(tokenServer.waitForRequests(2));
    second.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return startEnded; }, 20000));
    ASSERT_TRUE(startError);
    EXPECT_TRUE(startError->isCancellation());
    // The aborted request is wound up on the network thread; ending the process in the middle of that leaves the
    // leak checker pieces of it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tokenServer.heldConnectionsClosed(); }, 20000));
}

// A start that cannot reach the streaming service, or the backend that hands out its tokens, or that the backend
// turns down, tells the user so in words of its own; the service's own error keeps dictation's general sentence.
// Chosen in place of the upload service without its key, the provider tells of the missing key instead.
TEST_F(AssemblyAIStreamingTranscriptionProviderTest, AStartOutOfReachOrTurnedDownSaysSo)
{
    // An address the cases use as one where nothing accepts the connection.
    const QString nobodyListens = QStringLiteral("127.0.0.1:9");
    const auto tokensFrom = [this](const QString &base) {
        environment.setInfoPlist({ { QStringLiteral("WorkerBaseURL"), base } });
    };
    struct Case {
        const char *name;
        std::function<void()> arrange;
        // The notice the error must carry; nullopt for the service's own error, which keeps
        // dictation's general sentence.
        std::optional<VoiceInputNotice> notice;
    };
    const Case cases[] = {
        { "the backend out of reach", [&] { tokensFrom(QStringLiteral("http://") + nobodyListens); },
            VoiceInputNotice::serviceUnreachable() },
        { "the token refused", [&] { tokenServer.scriptedReply = std::make_pair(403, QByteArray("no plan")); },
            VoiceInputNotice::serviceRefused(403) },
        { "the streaming service out of reach",
            [&] {
                provider = std::make_unique<AssemblyAIStreamingTranscriptionProvider>(
                    scheduler, headersProvider(), QUrl(QStringLiteral("ws://") + nobodyListens));
            },
            VoiceInputNotice::serviceUnreachable() },
        { "the service's own error before it begins",
            [&] { streamingServer.greeting = FakeStreamingTranscriptionServer::Greeting::errorBeforeBegin; },
            std::nullopt },
        { "standing in for the upload service without its key",
            [&] {
                tokensFrom(QStringLiteral("http://") + nobodyListens);
                // Standing in for the upload service, the provider reports the missing upload key
                // in place of the unreachable backend.
                provider->setStandingInFor(VoiceInputNotice::uploadKeyMissing());
            },
            VoiceInputNotice::uploadKeyMissing() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a working setup: the real token base, no scripted reply, a normal
        // Begin and a new provider, so one case's arrangement does not carry into the next.
        tokensFrom(tokenServer.baseUrl().toString());
        tokenServer.scriptedReply.reset();
        streamingServer.greeting = FakeStreamingTranscriptionServer::Greeting::begin;
        provider = std::make_unique<AssemblyAIStreamingTranscriptionProvider>(
            scheduler, headersProvider(), streamingServer.endpoint());
        c.arrange();
        ASSERT_TRUE(start());
        ASSERT_TRUE(startError) << "the start fails";
        EXPECT_FALSE(startError->isCancellation());
        // Compares notices rather than message texts; the message is printed only to explain a
        // mismatch.
        EXPECT_EQ(startError->notice(), c.notice) << startError->message().toStdString();
    }
}
