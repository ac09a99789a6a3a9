/*
 * Tests the Claude streaming chat client against a loopback fake backend: the JSON body it builds,
 * the headers it adds, its one-time warm-up, how it reads a streamed reply, how it reports
 * failures, redirects, cancellation and timeouts. Each test builds a client over the fixture's
 * shared QNetworkAccessManager, starts calls through startCall and waits with waitForCall, then
 * checks the outcome and the requests the server recorded. The fixture counts finished HEAD
 * replies as warm-ups, and SetUp and TearDown reset the client's process-wide warm-up state so
 * every test sees its own warm-up.
 */
#include "companion/ClaudeAPI.h"

#include "BackendClientTestSupport.h"
#include "companion/BackendRequestError.h"
#include "companion/PemoInferenceTurnManager.h"
#include "services/AppBundleConfiguration.h"
#include "support/FakeBackendServer.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace {

// Kept in one place so the expected body's "system" field matches what ask() sends.
const QString kSystemPrompt = QStringLiteral("you are pemo");

class ClaudeAPITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        // The warm-up goes out once per process, so without this reset only the first test would
        // send a HEAD and makeClient's wait for warmUpsFinished would time out.
        ClaudeAPI::resetWarmUpForTesting();
    }
    void TearDown() override { ClaudeAPI::resetWarmUpForTesting(); }

    // Defaults to "/chat", the path the tests later read back with server.requests("/chat").
    QString chatUrl(const QString &path = QStringLiteral("/chat")) const { return server.baseUrl().toString() + path; }

    std::unique_ptr<ClaudeAPI> makeClient(WorkerRequestHeadersProvider provider = {})
    {
        // EXPECT rather than ASSERT below because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        auto client
            = std::make_unique<ClaudeAPI>(chatUrl(), QStringLiteral("claude-sonnet-4-6"), std::move(provider), network);
        // The warm-up goes first; tests about requests wait for it so it is out of the way.
        EXPECT_TRUE(QTest::qWaitFor([this] { return warmUpsFinished > 0; }, 20000));
        return client;
    }

    // The returned outcome is empty until the event loop runs the call to its end; the caller must
    // wait on it before reading value or error.
    std::shared_ptr<CallOutcome<ClaudeAPI::Completion>> ask(
        ClaudeAPI &client, const QString &prompt = QStringLiteral("hi"), CancelToken token = CancelToken())
    {
        return startCall(client.streamChatCompletion(
            {
                .images = {},
                .systemPrompt = kSystemPrompt,
                .conversationHistory = {},
                .userPrompt = prompt,
                .maxTokens = 768,
            },
            token));
    }

    // On failure it records a non-fatal failure and returns an empty string, so tests that expect
    // empty text still fail when the call itself failed.
    QString reply(ClaudeAPI &client)
    {
        auto outcome = ask(client);
        EXPECT_TRUE(waitForCall(outcome));
        if (outcome->error) {
            ADD_FAILURE() << "request failed";
            return {};
        }
        return outcome->value->text;
    }

    TestEnvironment environment;
    FakeBackendServer server;
    // Declared before finishedConnection, whose initializer takes &network; members are built in
    // declaration order, so moving this below it would connect to an unbuilt object.
    QNetworkAccessManager network;
    int warmUpsFinished = 0;
    QMetaObject::Connection finishedConnection
        = QObject::connect(&network, &QNetworkAccessManager::finished, [this](QNetworkReply *reply) {
              // Only HEAD replies count, so finished chat POSTs never raise warmUpsFinished.
              if (reply->operation() == QNetworkAccessManager::HeadOperation) {
                  ++warmUpsFinished;
              }
          });
};

QJsonObject jsonBody(const RecordedRequest &request)
{
    // A body that is not a JSON object gives an empty QJsonObject here, so a malformed body fails
    // the equality checks instead of crashing.
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

TEST_F(ClaudeAPITest, RequestBodyCarriesHistoryImagesLabelsAndPrompt)
{
    auto client = makeClient();
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + "pixels";
    const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0", 4) + "jfif";
    // The third image holds only the first three bytes of the first one's header, and the expected
    // body gives it image/jpeg, so a prefix too short to recognise is sent as JPEG.
    const QList<ClaudeAPI::Image> images { { png, QStringLiteral("screen 1 (cursor) 1280x720") },
        { jpeg, QStringLiteral("screen 2") }, { QByteArray("\x89PN", 3), QStringLiteral("short") } };
    const QList<ClaudeAPI::HistoryEntry> history { { QStringLiteral("what is this?"),
        QStringLiteral("a \"button\"") } };
    LogCapture log;
    auto outcome = startCall(client->streamChatCompletion({
        .images = images,
        .systemPrompt = kSystemPrompt,
        .conversationHistory = history,
        .userPrompt = QStringLiteral("and now?"),
        .maxTokens = 320,
    }));
    ASSERT_TRUE(waitForCall(outcome));
    ASSERT_FALSE(outcome->error);
    EXPECT_EQ(outcome->value->text, QStringLiteral("Hello there"));
    EXPECT_GE(outcome->value->elapsedSeconds, 0.0);
    // The three images come to a few dozen bytes, so the megabyte figure rounds to 0.0.
    EXPECT_TRUE(log.contains(QStringLiteral("🌐 Claude streaming request: 0.0MB, 3 image(s)")));

    const QList<RecordedRequest> chats = server.requests(QStringLiteral("/chat"));
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(chats.first().header("Content-Type"), "application/json");
    const QJsonObject expectedImageBlock { { QStringLiteral("type"), QStringLiteral("image") },
        { QStringLiteral("source"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("base64") },
                { QStringLiteral("media_type"), QStringLiteral("image/png") },
                { QStringLiteral("data"), QString::fromLatin1(png.toBase64()) } } } };
    const auto text = [](const QString &t) {
        return QJsonObject { { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), t } };
    };
    const auto image = [](const QByteArray &data, const char *mediaType) {
        return QJsonObject { { QStringLiteral("type"), QStringLiteral("image") },
            { QStringLiteral("source"),
                QJsonObject { { QStringLiteral("type"), QStringLiteral("base64") },
                    { QStringLiteral("media_type"), QString::fromLatin1(mediaType) },
                    { QStringLiteral("data"), QString::fromLatin1(data.toBase64()) } } } };
    };
    // History turns carry plain string content, while the final user message is an array: each
    // image followed by its label, then the prompt last.
    const QJsonObject expected {
        { QStringLiteral("model"), QStringLiteral("claude-sonnet-4-6") },
        { QStringLiteral("max_tokens"), 320 },
        { QStringLiteral("stream"), true },
        { QStringLiteral("system"), kSystemPrompt },
        { QStringLiteral("messages"),
            QJsonArray { QJsonObject { { QStringLiteral("role"), QStringLiteral("user") },
                             { QStringLiteral("content"), QStringLiteral("what is this?") } },
                QJsonObject { { QStringLiteral("role"), QStringLiteral("assistant") },
                    { QStringLiteral("content"), QStringLiteral("a \"button\"") } },
                QJsonObject { { QStringLiteral("role"), QStringLiteral("user") },
                    { QStringLiteral("content"),
                        QJsonArray { image(png, "image/png"), text(QStringLiteral("screen 1 (cursor) 1280x720")),
                            image(jpeg, "image/jpeg"), text(QStringLiteral("screen 2")),
                            image(QByteArray("\x89PN", 3), "image/jpeg"), text(QStringLiteral("short")),
                            text(QStringLiteral("and now?")) } } } } },
    };
    EXPECT_EQ(jsonBody(chats.first()), expected);
    // Checks the image helper against a block written out by hand, so a mistake in the helper
    // cannot make both sides of the first comparison agree.
    EXPECT_EQ(expected[QStringLiteral("messages")][2][QStringLiteral("content")][0].toObject(), expectedImageBlock);

    // No images and no history: the final message holds the prompt alone.
    auto plain = ask(*client, QStringLiteral("just text"));
    ASSERT_TRUE(waitForCall(plain));
    const QJsonArray messages
        = jsonBody(server.requests(QStringLiteral("/chat")).last())[QStringLiteral("messages")].toArray();
    ASSERT_EQ(messages.size(), 1);
    // Even a lone prompt goes as an array with one text block, unlike history entries, which stay
    // plain strings.
    EXPECT_EQ(messages.first()[QStringLiteral("content")].toArray(), QJsonArray { text(QStringLiteral("just text")) });
}

TEST_F(ClaudeAPITest, TurnHeadersGoOnlyWithRequestsMadeDuringATurn)
{
    PemoInferenceTurnManager turns;
    auto client = makeClient(
        defaultWorkerRequestHeadersProvider([] { return fixedAccessToken(QStringLiteral("access-1")); }, turns));

    // Each reply() waits for its answer, so chats[i] below is the request made at the i-th stage:
    // before the turn, at its start, after updates, after it ended.
    reply(*client);
    const QString turnID = turns.beginTurn(QStringLiteral("session-1"));
    reply(*client);
    turns.updateTranscription(QStringLiteral("AssemblyAI"), 3.0);
    turns.updateScreenContext(true, 2);
    reply(*client);
    turns.endTurn();
    reply(*client);

    const QList<RecordedRequest> chats = server.requests(QStringLiteral("/chat"));
    ASSERT_EQ(chats.size(), 4);
    for (const RecordedRequest &chat : chats) {
        EXPECT_EQ(chat.header("Authorization"), "Bearer access-1");
        EXPECT_EQ(chat.header("X-Pemo-Device-ID"), AppBundleConfiguration::deviceIdentifier().toUtf8());
        EXPECT_FALSE(chat.header("X-Pemo-Device-Name").isEmpty());
    }
    EXPECT_FALSE(chats[0].hasHeader("X-Pemo-Turn-ID"));
    EXPECT_EQ(chats[1].header("X-Pemo-Turn-ID"), turnID.toUtf8());
    EXPECT_EQ(chats[1].header("X-Pemo-Conversation-Session-ID"), "session-1");
    EXPECT_EQ(chats[1].header("X-Pemo-Turn-Source"), "push_to_talk");
    EXPECT_EQ(chats[1].header("X-Pemo-Has-Screen-Context"), "false");
    EXPECT_FALSE(chats[1].hasHeader("X-Pemo-Transcription-Provider"));
    EXPECT_EQ(chats[2].header("X-Pemo-Transcription-Provider"), "AssemblyAI");
    // The audio length is sent with one decimal: 3.0 becomes "3.0", not "3".
    EXPECT_EQ(chats[2].header("X-Pemo-Transcription-Audio-Seconds"), "3.0");
    EXPECT_EQ(chats[2].header("X-Pemo-Has-Screen-Context"), "true");
    EXPECT_EQ(chats[2].header("X-Pemo-Screen-Count"), "2");
    EXPECT_FALSE(chats[3].hasHeader("X-Pemo-Turn-ID"));
    EXPECT_FALSE(chats[3].hasHeader("X-Pemo-Conversation-Session-ID"));
}

TEST_F(ClaudeAPITest, OneWarmUpPerProcessOnTheConnectionTheFirstRequestReuses)
{
    // The endpoint sits under a path prefix; the warm-up still goes to the host's root.
    ClaudeAPI first(chatUrl(QStringLiteral("/v2/chat")), QStringLiteral("m"), {}, network);
    // Built right after the first client, before the warm-up ends; the checks below show it sends
    // no HEAD of its own.
    ClaudeAPI second(chatUrl(), QStringLiteral("m"), {}, network);
    ASSERT_TRUE(QTest::qWaitFor([this] { return warmUpsFinished > 0; }, 20000));

    auto outcome = ask(second);
    ASSERT_TRUE(waitForCall(outcome));
    ASSERT_FALSE(outcome->error);

    const QList<RecordedRequest> requests = server.requests();
    // Exactly one HEAD and one POST in all: the second client added no second warm-up.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[0].path, QStringLiteral("/"));
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    EXPECT_FALSE(requests[0].hasHeader("X-Pemo-Device-ID"));
    EXPECT_EQ(requests[1].method, "POST");
    // Equal client ports mean the chat POST went over the TCP connection the warm-up HEAD opened.
    EXPECT_EQ(server.clientPorts()[0], server.clientPorts()[1]);
}

TEST_F(ClaudeAPITest, StreamsArrivingInPiecesAndPausesGiveTheWholeReply)
{
    auto client = makeClient();
    // The accented letter and the emoji are multi-byte in UTF-8, so the splits below can fall
    // inside a character.
    const QByteArray stream = FakeBackendServer::textStream(
        { QStringLiteral("Mira "), QStringLiteral("el botón "), QStringLiteral("azul 👉") });
    QList<QByteArray> bytes;
    for (const char c : stream) {
        bytes.append(QByteArray(1, c));
    }
    // The first script cuts the stream at bytes 37 and 138; the second sends it one byte per
    // piece.
    const QList<QList<QByteArray>> scripts { { stream.left(37), stream.mid(37, 101), stream.mid(138) }, bytes };
    for (const QList<QByteArray> &pieces : scripts) {
        // pieces.size() > 3 picks out the byte-wise script, which gets 0 as the second argument;
        // the three-piece script gets 30.
        server.setChatStream(pieces, pieces.size() > 3 ? 0 : 30);
        EXPECT_EQ(reply(*client), QStringLiteral("Mira el botón azul 👉"));
    }
    // The end of the body without a marker ends the reply too.
    server.setChatStream(
        { FakeBackendServer::event({ { QStringLiteral("type"), QStringLiteral("content_block_delta") },
                                       { QStringLiteral("delta"),
                                           QJsonObject { { QStringLiteral("type"), QStringLiteral("text_delta") },
                                               { QStringLiteral("text"), QStringLiteral("partial") } } } })
                .chopped(2) });
    // chopped(2) drops the event's last two bytes, so it is left unterminated and no [DONE]
    // follows, yet the text already sent is returned.
    EXPECT_EQ(reply(*client), QStringLiteral("partial"));
}

TEST_F(ClaudeAPITest, FailuresCarryTheirStatusAndExactText)
{
    auto client = makeClient();
    // The description is "API Error (<status>): " plus the body with CRLF turned into LF and the
    // trailing newline dropped; an empty body leaves the trailing space, as the 401 case shows.
    const struct {
        int status;
        QByteArray body;
        QString text;
    } cases[] = {
        { 500, "first line\r\nsecond line\n", QStringLiteral("API Error (500): first line\nsecond line") },
        { 429, "{\"error\":\"rate limited\"}", QStringLiteral("API Error (429): {\"error\":\"rate limited\"}") },
        { 401, "", QStringLiteral("API Error (401): ") },
    };
    for (const auto &c : cases) {
        server.setChatFailure(c.status, c.body);
        auto outcome = ask(*client);
        ASSERT_TRUE(waitForCall(outcome));
        const auto error = outcome->errorAs<BackendRequestError>();
        ASSERT_TRUE(error) << c.status;
        EXPECT_EQ(error->domain(), QStringLiteral("ClaudeAPI"));
        EXPECT_EQ(error->code(), c.status);
        EXPECT_EQ(error->description(), c.text);
    }

    // A stream that carries only an error event failed; it is not an empty answer.
    server.setChatStream({ FakeBackendServer::event({ { QStringLiteral("type"), QStringLiteral("error") },
        { QStringLiteral("error"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("overloaded_error") },
                { QStringLiteral("message"), QStringLiteral("Overloaded") } } } }) });
    auto overloaded = ask(*client);
    ASSERT_TRUE(waitForCall(overloaded));
    const auto streamError = overloaded->errorAs<BackendRequestError>();
    ASSERT_TRUE(streamError);
    // The stream's error message is reported with the prefix "Stream error: ", not as text.
    EXPECT_EQ(streamError->description(), QStringLiteral("Stream error: Overloaded"));

    // A stream without text and without error is an empty answer.
    server.setChatStream({ "data: [DONE]\n\n" });
    // reply() would add a failure had this call failed, so this also checks that no error was
    // raised.
    EXPECT_EQ(reply(*client), QString());
}

TEST_F(ClaudeAPITest, ARedirectToAnotherServerIsRefusedAndThatServerHearsNothing)
{
    // The backend answers "/chat" with a redirect; the fixture's server, on another port, would answer anything.
    LoopbackHttpServer backend;
    ASSERT_TRUE(backend.start());
    // Captured by reference, so each loop pass changes what the backend's /chat route answers.
    int status = 0;
    QUrl location;
    backend.route("POST", QStringLiteral("/chat"), [&](const RecordedRequest &, QHttpServerResponder &responder) {
        LoopbackHttpServer::redirect(responder, status, location);
    });
    backend.route("POST", QStringLiteral("/moved"), [](const RecordedRequest &, QHttpServerResponder &responder) {
        LoopbackHttpServer::reply(
            responder, 200, FakeBackendServer::textStream({ QStringLiteral("same place") }), "text/event-stream");
    });
    // Had the client followed the redirect, this server would have answered with text and the call
    // would have succeeded.
    server.setChatStream({ FakeBackendServer::textStream({ QStringLiteral("stolen") }) });
    PemoInferenceTurnManager turns;
    // A real header provider, so a followed redirect would have carried the bearer token to the
    // other server.
    ClaudeAPI client(backend.baseUrl().toString() + QStringLiteral("/chat"), QStringLiteral("claude-sonnet-4-6"),
        defaultWorkerRequestHeadersProvider([] { return fixedAccessToken(QStringLiteral("access-1")); }, turns),
        network);

    for (const int code : { 301, 302, 303, 307, 308 }) {
        SCOPED_TRACE(code);
        status = code;
        // Same host, different port: the fixture server counts as another address.
        location = server.baseUrl().resolved(QUrl(QStringLiteral("/chat")));
        auto outcome = ask(client);
        ASSERT_TRUE(waitForCall(outcome));
        const auto error = outcome->errorAs<BackendRequestError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), NetworkAccess::refusedRedirectText());
        // The client's warm-up went to the backend, so the fixture server should have recorded no
        // request at all.
        EXPECT_TRUE(server.requests().isEmpty()) << "the token and the question went to the other server";

        // Within the backend's own address a redirect is followed.
        location = backend.baseUrl().resolved(QUrl(QStringLiteral("/moved")));
        // Under HTTP only 307 and 308 keep the POST method and body, and /moved is routed for POST
        // only, so only these codes are checked for following.
        if (code == 307 || code == 308) {
            EXPECT_EQ(reply(client), QStringLiteral("same place"));
        }
    }
}

TEST_F(ClaudeAPITest, CancellingAbortsTheRequestAtEveryStage)
{
    auto client = makeClient();
    // Hang never answers; HangInStream stops partway through the stream, so both the wait for
    // headers and the read of the body are covered.
    for (const FakeBackendServer::Mode mode :
        { FakeBackendServer::Mode::Hang, FakeBackendServer::Mode::HangInStream }) {
        server.setChatMode(mode);
        const int before = int(server.requests(QStringLiteral("/chat")).size());
        CancelToken token;
        auto outcome = ask(*client, QStringLiteral("hi"), token);
        // The total count includes every path, so the next line confirms the new request was the
        // chat POST.
        ASSERT_TRUE(server.waitForRequests(int(server.requests().size()) + 1));
        ASSERT_EQ(server.requests(QStringLiteral("/chat")).size(), before + 1);
        // Still pending here, so the cancel below, not some other end, is what finishes the call.
        EXPECT_FALSE(outcome->done);
        token.cancel();
        ASSERT_TRUE(waitForCall(outcome));
        // Cancellation surfaces as BackendRequestCancelled, not as a BackendRequestError.
        EXPECT_TRUE(outcome->errorAs<BackendRequestCancelled>());
    }

    // Cancelled before it was sent: nothing goes out.
    CancelToken cancelled;
    cancelled.cancel();
    const qsizetype before = server.requests().size();
    auto outcome = ask(*client, QStringLiteral("hi"), cancelled);
    ASSERT_TRUE(waitForCall(outcome));
    EXPECT_TRUE(outcome->errorAs<BackendRequestCancelled>());
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(ClaudeAPITest, CancelledRequestsFreeTheirConnections)
{
    auto client = makeClient();
    // More cancels than the connections one host gets at a time: had any kept its connection, the last request
    // would never leave.
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // Alternates between hanging before the answer and hanging mid-stream, so both stages must
        // release their connection.
        server.setChatMode(i % 2 == 0 ? FakeBackendServer::Mode::Hang : FakeBackendServer::Mode::HangInStream);
        CancelToken token;
        auto outcome = ask(*client, QStringLiteral("hi"), token);
        ASSERT_TRUE(server.waitForRequests(int(server.requests().size()) + 1));
        token.cancel();
        ASSERT_TRUE(waitForCall(outcome));
    }
    // Back to answering, so the final reply has text only if a connection is free.
    server.setChatMode(FakeBackendServer::Mode::Answer);
    EXPECT_FALSE(reply(*client).isEmpty());
}

TEST_F(ClaudeAPITest, ARequestWithoutProgressTimesOut)
{
    VirtualScheduler scheduler;
    // With a VirtualScheduler the timeout runs on virtual time, advanced by the test instead of
    // waited for.
    ClaudeAPI client(chatUrl(), QStringLiteral("m"), {}, network, scheduler);
    ASSERT_TRUE(QTest::qWaitFor([this] { return warmUpsFinished > 0; }, 20000));

    server.setChatMode(FakeBackendServer::Mode::Hang);
    auto outcome = ask(client);
    // Two requests: the client's warm-up HEAD and the chat POST.
    ASSERT_TRUE(server.waitForRequests(2));
    // After 119 virtual seconds without progress the call is still open; two more seconds end it,
    // so the limit lies after 119 s and by 121 s.
    scheduler.advance(std::chrono::seconds(119));
    EXPECT_FALSE(outcome->done);
    scheduler.advance(std::chrono::seconds(2));
    ASSERT_TRUE(waitForCall(outcome));
    const auto error = outcome->errorAs<BackendRequestError>();
    ASSERT_TRUE(error);
    // A timeout is reported in the "Network" domain, not the "ClaudeAPI" domain used for HTTP
    // statuses.
    EXPECT_EQ(error->domain(), QStringLiteral("Network"));
    EXPECT_EQ(error->description(), QStringLiteral("The request timed out."));
}
