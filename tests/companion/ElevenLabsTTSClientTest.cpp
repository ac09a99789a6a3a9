/*
 * Tests for the text-to-speech client, run against a local fake backend, with fake audio outputs
 * standing in for the sound device so each test can see which outputs were made, fed, finished or
 * destroyed. The fixture starts the server before every test. Clients are built against the
 * server's /tts route and share the fixture's network manager and output factory. Each speak call
 * is a coroutine, so tests start it and wait for its outcome before checking the recorded request,
 * the client's current player and the output logs. The last test checks on a virtual clock how
 * long the null audio output reports that it is playing.
 */
#include "companion/ElevenLabsTTSClient.h"

#include "BackendClientTestSupport.h"
#include "companion/BackendRequestError.h"
#include "platform/NullAudioOutput.h"
#include "support/FakeAudioOutput.h"
#include "support/FakeBackendServer.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Wraps a ready set of headers in the coroutine shape a header provider returns, so a test can
// choose exactly which headers the client merges into its request.
QCoro::Task<HttpHeaders> fixedHeaders(HttpHeaders headers)
{
    co_return headers;
}

class ElevenLabsTTSClientTest : public ::testing::Test
{
protected:
    // If the fake server cannot start, the test stops here rather than failing later on every
    // request.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    std::unique_ptr<ElevenLabsTTSClient> makeClient(WorkerRequestHeadersProvider provider = {})
    {
        return std::make_unique<ElevenLabsTTSClient>(
            server.baseUrl().toString() + QStringLiteral("/tts"), std::move(provider), outputs.factory(), network);
    }

    // A failed wait is only recorded as a failure, and the outcome is still returned, so the
    // caller's own checks on it also run.
    std::shared_ptr<CallOutcome<void>> speak(ElevenLabsTTSClient &client, CancelToken token = CancelToken())
    {
        auto outcome = startCall(client.speak(QStringLiteral("hola"), std::nullopt, token));
        EXPECT_TRUE(waitForCall(outcome));
        return outcome;
    }

    TestEnvironment environment;
    FakeBackendServer server;
    QNetworkAccessManager network;
    FakeAudioOutputs outputs;
};

} // namespace

// Absent, empty and whitespace-only voice IDs all leave voiceId out of the body, while a non-blank
// one is sent exactly as given, spaces included; the model and voice settings are fixed.
TEST_F(ElevenLabsTTSClientTest, RequestCarriesTextModelSettingsAndVoiceOnlyWhenGiven)
{
    const struct {
        std::optional<QString> voiceID;
        std::optional<QString> sent;
    } cases[] = {
        { std::nullopt, std::nullopt },
        { QString(), std::nullopt },
        { QStringLiteral(" \n\t"), std::nullopt },
        { QStringLiteral(" voice-1 "), QStringLiteral(" voice-1 ") },
    };
    for (const auto &c : cases) {
        // requestBody is static, so the JSON can be checked without any network round trip.
        const QJsonObject body
            = QJsonDocument::fromJson(ElevenLabsTTSClient::requestBody(QStringLiteral("¿qué?"), c.voiceID)).object();
        QJsonObject expected { { QStringLiteral("text"), QStringLiteral("¿qué?") },
            { QStringLiteral("model_id"), QStringLiteral("eleven_flash_v2_5") },
            { QStringLiteral("voice_settings"),
                QJsonObject { { QStringLiteral("stability"), 0.5 }, { QStringLiteral("similarity_boost"), 0.75 } } } };
        if (c.sent) {
            expected.insert(QStringLiteral("voiceId"), *c.sent);
        }
        EXPECT_EQ(body, expected) << c.voiceID.value_or(QStringLiteral("<none>")).toStdString();
    }

    // Headers from the provider reach the server unchanged, Accept included, while the JSON
    // Content-Type is added by the client itself.
    auto client = makeClient([] {
        return fixedHeaders({ { QStringLiteral("X-Pemo-Device-ID"), QStringLiteral("device-1") },
            { QStringLiteral("Accept"), QStringLiteral("audio/mpeg") },
            { QStringLiteral("X-Pemo-Turn-ID"), QStringLiteral("turn-1") } });
    });
    LogCapture log;
    auto outcome = startCall(client->speak(QStringLiteral("hola"), QStringLiteral("v")));
    ASSERT_TRUE(waitForCall(outcome));
    ASSERT_FALSE(outcome->error);
    const RecordedRequest request = server.requests(QStringLiteral("/tts")).first();
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "audio/mpeg");
    EXPECT_EQ(request.header("X-Pemo-Device-ID"), "device-1");
    EXPECT_EQ(request.header("X-Pemo-Turn-ID"), "turn-1");
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object().value(QStringLiteral("voiceId")).toString(),
        QStringLiteral("v"));
    EXPECT_TRUE(log.contains(QStringLiteral("🔊 ElevenLabs TTS: playing 2KB audio")));
}

// After playback ends the client still holds its player, and only clearAudioPlayer releases it,
// which is when the output is destroyed.
TEST_F(ElevenLabsTTSClientTest, PlaysTheDecodedReplyAndKeepsTheFinishedPlayer)
{
    auto client = makeClient();
    auto outcome = speak(*client);
    ASSERT_FALSE(outcome->error);
    ASSERT_TRUE(client->audioPlayer());
    EXPECT_TRUE(client->audioPlayer()->isPlaying());

    // The fixture is half a second of 22.05 kHz mono; decoding finishes while it plays.
    const auto log = outputs.logs().last();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->writingFinished; }, 20000));
    EXPECT_EQ(log->sampleRate, 22050);
    EXPECT_EQ(log->channelCount, 1);
    // The output gets 16-bit mono PCM, so one second is 22050 × 2 = 44100 bytes, and the
    // half-second fixture should come to about 22050 bytes; the 0.45 to 0.65 second window leaves
    // room for a few frames either way.
    const double seconds = double(log->pcm.size()) / (22050 * 2);
    EXPECT_GT(seconds, 0.45);
    EXPECT_LT(seconds, 0.65);

    outputs.latest()->finishPlayback();
    ASSERT_TRUE(client->audioPlayer());
    EXPECT_FALSE(client->audioPlayer()->isPlaying());

    client->clearAudioPlayer();
    EXPECT_EQ(client->audioPlayer(), nullptr);
    EXPECT_TRUE(log->destroyed);
}

// Each speak replaces the client's player, so the first output is destroyed before the second
// reply plays.
TEST_F(ElevenLabsTTSClientTest, ASecondReplySilencesTheFirst)
{
    auto client = makeClient();
    ASSERT_FALSE(speak(*client)->error);
    const auto first = outputs.logs().last();
    ASSERT_FALSE(speak(*client)->error);
    const auto second = outputs.logs().last();
    EXPECT_TRUE(first->destroyed);
    EXPECT_FALSE(second->destroyed);
    EXPECT_TRUE(client->isPlaying());
}

// Server errors become errors carrying the status code and body text, or "Unknown error" when the
// body is not readable text. An answer that cannot be played, or that decodes to more than ten
// minutes of sound, fails in the player's domain with code -1. In every case the player from the
// first call stays in place and keeps playing.
TEST_F(ElevenLabsTTSClientTest, FailuresLeaveThePlayingReplyAlone)
{
    auto client = makeClient();
    ASSERT_FALSE(speak(*client)->error);
    MpegAudioPlayer *playing = client->audioPlayer();

    const struct {
        int status;
        QByteArray body;
        QString domain;
        int code;
        QString text;
    } cases[] = {
        { 401, "bad token ¡no!", QStringLiteral("ElevenLabsTTS"), 401,
            QStringLiteral("TTS API error (401): bad token ¡no!") },
        { 500, QByteArray("\xff\xfe\xfd", 3), QStringLiteral("ElevenLabsTTS"), 500,
            QStringLiteral("TTS API error (500): Unknown error") },
        { 200, "{\"ok\":true}", QStringLiteral("AudioPlayer"), -1, QStringLiteral("The data is not playable audio") },
        // A body well under the size cap that would decode to more sound than any reply (over ten minutes).
        { 200, FakeBackendServer::longSpeechMp3(605), QStringLiteral("AudioPlayer"), -1,
            QStringLiteral("The audio reply is longer than 10 minutes") },
    };
    for (const auto &c : cases) {
        // 200 cases make the server answer with the case's bytes as the audio, and the others make
        // it fail with that status and body.
        if (c.status == 200) {
            server.setSpeechMode(FakeBackendServer::Mode::Answer);
            server.setSpeechAudio(c.body);
        } else {
            server.setSpeechFailure(c.status, c.body);
        }
        auto outcome = speak(*client);
        const auto error = outcome->errorAs<BackendRequestError>();
        ASSERT_TRUE(error) << c.status;
        EXPECT_EQ(error->domain(), c.domain);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->description(), c.text);
        EXPECT_EQ(client->audioPlayer(), playing);
        EXPECT_TRUE(client->isPlaying());
    }
}

// The first server answers with a 307 pointing at the fake server. The client refuses to follow
// it, so the Authorization header never reaches the second host, which records no request at all,
// and no audio output is made.
TEST_F(ElevenLabsTTSClientTest, ARedirectToAnotherServerIsRefusedAndThatServerHearsNothing)
{
    LoopbackHttpServer backend;
    ASSERT_TRUE(backend.start());
    backend.route("POST", QStringLiteral("/tts"), [this](const RecordedRequest &, QHttpServerResponder &responder) {
        LoopbackHttpServer::redirect(responder, 307, server.baseUrl().resolved(QUrl(QStringLiteral("/tts"))));
    });
    ElevenLabsTTSClient client(
        backend.baseUrl().toString() + QStringLiteral("/tts"),
        [] {
            return fixedHeaders({ { QStringLiteral("Authorization"), QStringLiteral("Bearer secret") } });
        },
        outputs.factory(), network);
    const auto error = speak(client)->errorAs<BackendRequestError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), NetworkAccess::refusedRedirectText());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(outputs.logs().isEmpty());
}

// The cookie is stored for the fake server's own URL in the shared manager's jar, yet no Cookie
// header arrives, so this request does not take cookies from that jar.
TEST_F(ElevenLabsTTSClientTest, TheRequestCarriesNoCookieOfTheSharedManager)
{
    network.cookieJar()->setCookiesFromUrl(
        { QNetworkCookie(QByteArrayLiteral("session"), QByteArrayLiteral("from-elsewhere")) }, server.baseUrl());
    auto client = makeClient();
    speak(*client);
    const QList<RecordedRequest> requests = server.requests(QStringLiteral("/tts"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests.first().hasHeader("Cookie"));
}

TEST_F(ElevenLabsTTSClientTest, ACancelledCallPlaysNothing)
{
    auto client = makeClient();

    // Cancelled while waiting for the reply.
    server.setSpeechMode(FakeBackendServer::Mode::Hang);
    CancelToken waiting;
    auto hanging = startCall(client->speak(QStringLiteral("hola"), std::nullopt, waiting));
    ASSERT_TRUE(server.waitForRequests(1));
    waiting.cancel();
    ASSERT_TRUE(waitForCall(hanging));
    EXPECT_TRUE(hanging->errorAs<BackendRequestCancelled>());

    // Cancelled as the server answers: the audio arrives but is not played.
    server.setSpeechMode(FakeBackendServer::Mode::Answer);
    CancelToken answering;
    // requestReceived fires as soon as the server has the request, so the token is already
    // cancelled when the answer comes back; the connection is removed afterwards so that only this
    // call is affected.
    const auto connection
        = QObject::connect(&server, &LoopbackHttpServer::requestReceived, [answering] { answering.cancel(); });
    EXPECT_TRUE(speak(*client, answering)->errorAs<BackendRequestCancelled>());
    QObject::disconnect(connection);

    // Neither cancelled call made an output or left the client holding a player.
    EXPECT_TRUE(outputs.logs().isEmpty());
    EXPECT_EQ(client->audioPlayer(), nullptr);
}

TEST_F(ElevenLabsTTSClientTest, CancelledRequestsFreeTheirConnections)
{
    auto client = makeClient();
    server.setSpeechMode(FakeBackendServer::Mode::Hang);
    // More cancels than the connections one host gets at a time: had any kept its connection, the last request
    // would never leave.
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        CancelToken token;
        auto hanging = startCall(client->speak(QStringLiteral("hola"), std::nullopt, token));
        // The total request count must reach i + 1, so each hanging request has really reached the
        // server before its token is cancelled.
        ASSERT_TRUE(server.waitForRequests(i + 1));
        token.cancel();
        ASSERT_TRUE(waitForCall(hanging));
    }
    server.setSpeechMode(FakeBackendServer::Mode::Answer);
    // This answered call can only complete if every cancelled request gave back its connection.
    EXPECT_FALSE(speak(*client)->error);
}

// At 24000 Hz mono, 48000 bytes make one second. The first half second is written at 0 ms and a
// second half second at 300 ms. Because that second write queues behind the first instead of
// starting when it is written, playback ends at 1000 ms: still playing at 900 ms and stopped at
// 1000 ms.
TEST(NullAudioOutputTest, ReportsPlayingForTheLengthOfTheAudio)
{
    VirtualScheduler scheduler;
    NullAudioOutput output(scheduler);
    ASSERT_TRUE(output.start(24000, 1));
    EXPECT_TRUE(output.isPlaying());
    output.write(QByteArray(24000, '\0')); // half a second
    scheduler.advance(300ms);
    output.write(QByteArray(24000, '\0'));
    output.finishWriting();
    scheduler.advance(600ms);
    EXPECT_TRUE(output.isPlaying());
    scheduler.advance(100ms);
    EXPECT_FALSE(output.isPlaying());

    // stop ends playback at once, even with a full second queued, and a zero sample rate makes
    // start fail.
    ASSERT_TRUE(output.start(24000, 1));
    output.write(QByteArray(48000, '\0'));
    output.stop();
    EXPECT_FALSE(output.isPlaying());
    EXPECT_FALSE(output.start(0, 1));
}
