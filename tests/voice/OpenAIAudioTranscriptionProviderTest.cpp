/*
 * Tests the upload transcription provider against a loopback HTTP server. Each test builds a
 * provider on the virtual scheduler and starts a session through a coroutine. It then feeds 16-bit
 * PCM from a separate thread and asks for the final transcript. The update, final and error
 * callbacks are recorded in events as prefixed strings, so a test can compare the whole ordered
 * sequence at once. The server's status, body and holdReplies fields script each reply, and its
 * recorded requests let tests check headers and the exact multipart body. Settings are changed
 * before startSession, which builds a fresh provider on each call.
 */
#include "voice/OpenAIAudioTranscriptionProvider.h"

#include "core/Async.h"
#include "support/FakeAudioCaptureEngine.h"
#include "support/FakeTranscriptionKeyStore.h"
#include "support/FakeUploadTranscriptionServer.h"
#include "support/LogCapture.h"
#include "support/PostedEvents.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "voice/OpenAIAudioTranscriptionSession.h"
#include "voice/TranscriptionReply.h"

#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>
#include <thread>

namespace {

// The key is checked twice: in the Authorization header, and as a string that must never appear in
// any captured log line.
const QString kKey = QStringLiteral("sk-test-4f1d9a");

// The fixture owns the environment, scheduler, server and provider, so every test starts from
// unchanged defaults and an empty events list.
class OpenAIAudioTranscriptionProviderTest : public ::testing::Test
{
protected:
    // A failed start aborts the test before any provider is pointed at a base URL with nothing
    // behind it.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // Returns null if the start failed or if the session is not the upload kind. The cast is
    // needed to reach makeTranscriptionPrompt and makeMultipartBody.
    std::shared_ptr<OpenAIAudioTranscriptionSession> startSession(const QStringList &keyterms)
    {
        // Assigning here destroys any provider from an earlier call, so a test that starts twice
        // only keeps the latest one in provider.
        provider = std::make_unique<OpenAIAudioTranscriptionProvider>(scheduler, kKey, server.baseUrl());
        std::shared_ptr<BuddyStreamingTranscriptionSession> started;
        spawn(provider.get(), [this, keyterms, &started]() -> QCoro::Task<> {
            BuddyTranscriptionProvider::TextCallback onUpdate = [this](const QString &text) {
                events.append(QStringLiteral("update: ") + text);
            };
            BuddyTranscriptionProvider::TextCallback onFinal = [this](const QString &text) {
                events.append(QStringLiteral("final: ") + text);
            };
            BuddyTranscriptionProvider::ErrorCallback onError = [this](const BuddyTranscriptionError &error) {
                events.append(QStringLiteral("error: ") + error.message());
            };
            // All three callbacks append to events, so their relative order is observable: an
            // update always precedes its final in the expected lists.
            auto starting = provider->startStreamingSession(keyterms, onUpdate, onFinal, onError, CancelToken());
            started = co_await std::move(starting);
        });
        // The virtual scheduler only runs work when told; without this call the coroutine never
        // finishes and started stays null.
        scheduler.runPending();
        return std::dynamic_pointer_cast<OpenAIAudioTranscriptionSession>(started);
    }

    // Feeds about a quarter second of 16 kHz audio from another thread, as the capture thread does.
    static void record(BuddyStreamingTranscriptionSession &session)
    {
        // 8000 bytes are 4000 samples, a quarter second at 16 kHz. i is even and i % 64 runs
        // 0..62, so samples step by 400 from -6400 to 6000. That makes a sawtooth repeating every
        // 32 samples, non-silent so the upload carries real audio.
        QByteArray pcm(8000, '\0');
        for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
            qToLittleEndian<qint16>(qint16((i % 64) * 200 - 6400), pcm.data() + i);
        }
        const auto buffers = FakeAudioCaptureEngine::pcm16Buffers(pcm, 16000);
        // The capture thread borrows buffers and session by reference; joining before returning
        // keeps both alive for its whole run.
        std::thread capture([&] {
            for (const auto &buffer : buffers) {
                session.appendAudioBuffer(buffer);
            }
        });
        capture.join();
    }

    // Spins the Qt event loop for up to 20 s until at least count events have arrived. It returns
    // false on timeout, so callers can ASSERT on it.
    bool waitForEvents(int count)
    {
        return QTest::qWaitFor([&] { return events.size() >= count; }, 20000);
    }

    TestEnvironment environment;
    VirtualScheduler scheduler;
    FakeUploadTranscriptionServer server;
    std::unique_ptr<OpenAIAudioTranscriptionProvider> provider;
    // Ordered record of callback results, each prefixed with update:, final: or error: so one list
    // comparison checks kind, text and order.
    QStringList events;
};

} // namespace

TEST_F(OpenAIAudioTranscriptionProviderTest, ThePromptNamesTheLanguageAndTheKeyterms)
{
    const QString vocabulary = QStringLiteral(
        "Preserve English product names, technical terms, and app-specific vocabulary exactly as spoken");
    // Keyterms are trimmed and blank ones dropped: " Xcode " becomes Xcode and "  " disappears,
    // giving the list "Xcode, Vercel". The language defaults to English.
    auto english = startSession({ QStringLiteral(" Xcode "), QStringLiteral("  "), QStringLiteral("Vercel") });
    ASSERT_TRUE(english);
    EXPECT_EQ(english->makeTranscriptionPrompt(),
        QStringLiteral("This is a short push-to-talk transcript for a coding and product app. For this recording, the "
                       "speaker is speaking english. ")
            + vocabulary
            + QStringLiteral(", especially: Xcode, Vercel. Do not translate terminology or drift into another language "
                             "unless the speaker explicitly does."));

    // Must be set before the second startSession, since that call builds the provider that reads
    // the language option.
    environment.defaults().setString(
        QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish"));
    auto spanish = startSession({});
    ASSERT_TRUE(spanish);
    EXPECT_EQ(provider->transcriptionLanguageCode(), QStringLiteral("es"));
    // With no keyterms the vocabulary sentence ends with a plain full stop instead of ",
    // especially: ...".
    EXPECT_TRUE(spanish->makeTranscriptionPrompt().contains(
        QStringLiteral("speaking neutral latin american spanish. ") + vocabulary + QStringLiteral(". Do not")));
}

TEST_F(OpenAIAudioTranscriptionProviderTest, TheMultipartBodyIsExactlyTheFormTheServiceReads)
{
    // The model part carries whatever OpenAITranscriptionModel names, here whisper-x.
    environment.setInfoPlist({ { QStringLiteral("OpenAITranscriptionModel"), QStringLiteral("whisper-x") } });
    auto session = startSession({});
    ASSERT_TRUE(session);
    // The bytes include 0x00 and 0xff, so the test shows the file part is copied into the body
    // unchanged rather than treated as text.
    const QByteArray wav = QByteArrayLiteral("RIFF\x01\x02WAVE\x00\xff");
    // Parts come in a fixed order: model, language, response_format, prompt, file. Each part is
    // opened by --B and CRLF, and the body is closed by CRLF --B-- CRLF.
    const QByteArray expected = "--B\r\n"
                                "Content-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-x\r\n"
                                "--B\r\n"
                                "Content-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n"
                                "--B\r\n"
                                "Content-Disposition: form-data; name=\"response_format\"\r\n\r\njson\r\n"
                                "--B\r\n"
                                "Content-Disposition: form-data; name=\"prompt\"\r\n\r\n"
        + session->makeTranscriptionPrompt().toUtf8()
        + "\r\n"
          "--B\r\n"
          "Content-Disposition: form-data; name=\"file\"; filename=\"voice-input.wav\"\r\n"
          "Content-Type: audio/wav\r\n\r\n"
        + wav + "\r\n--B--\r\n";
    EXPECT_EQ(session->makeMultipartBody(QStringLiteral("B"), wav), expected);
}

TEST_F(OpenAIAudioTranscriptionProviderTest, TheRecordingGoesUpOnceAsAWavFileWithTheKey)
{
    // Collects every log line written during the test so the key can be searched for at the end.
    LogCapture log;
    auto session = startSession({ QStringLiteral("Pemo") });
    ASSERT_TRUE(session);
    record(*session);
    session->requestFinalTranscript();
    // A second final request must not start another upload or deliver a second final: exactly one
    // request and two events are expected.
    session->requestFinalTranscript();
    ASSERT_TRUE(waitForEvents(2));
    // The server's default reply yields hello world, reported first as an update and then as the
    // final transcript.
    EXPECT_EQ(events, (QStringList { "update: hello world", "final: hello world" }));

    const auto requests = server.requests(QStringLiteral("/v1/audio/transcriptions"));
    ASSERT_EQ(requests.size(), 1);
    const RecordedRequest &request = requests.first();
    EXPECT_EQ(request.header("Authorization"), ("Bearer " + kKey).toUtf8());
    const QByteArray contentType = request.header("Content-Type");
    // The boundary is "Boundary-" followed by a UUID; mid(9) skips those nine characters so the
    // rest can be parsed as a UUID.
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary=Boundary-"));
    const QByteArray boundary = contentType.mid(contentType.indexOf('=') + 1);
    EXPECT_EQ(QUuid::fromString(QString::fromLatin1(boundary.mid(9))).isNull(), false);
    EXPECT_TRUE(request.body.startsWith("--" + boundary + "\r\n"));
    EXPECT_TRUE(request.body.endsWith("\r\n--" + boundary + "--\r\n"));

    // The file part is a WAV container of 16 kHz mono 16-bit audio holding the whole recording.
    const QByteArray marker = "Content-Type: audio/wav\r\n\r\n";
    const qsizetype start = request.body.indexOf(marker) + marker.size();
    // The body ends with CRLF, "--", the boundary, "--" and CRLF, which is boundary.size() + 8
    // bytes to strip after the file data.
    const QByteArray wav = request.body.mid(start, request.body.size() - start - (boundary.size() + 8));
    // 44 bytes is the size of a canonical WAV header; there must be audio after it.
    ASSERT_GT(wav.size(), 44);
    EXPECT_TRUE(wav.startsWith("RIFF"));
    // In the canonical header the sample rate sits at offset 24, the channel count at 22 and the
    // data chunk size at 40. The data size must equal every byte after the header.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 16000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 22), 1);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(wav.size() - 44));
    // The recording was 8000 bytes, so more than 7000 shows nearly all of it reached the upload.
    EXPECT_GT(wav.size() - 44, 7000) << "about 8,000 bytes of audio went in";

    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(kKey)) << line.toStdString();
    }
}

// Each case scripts one reply status and body and lists exactly the events the session must emit
// for it.
TEST_F(OpenAIAudioTranscriptionProviderTest, EveryReplyGivesItsResult)
{
    struct Case {
        int status;
        QByteArray body;
        QStringList expected;
    };
    const QByteArray jsonError = "{\"error\":{\"message\":\"Incorrect API key provided\"}}";
    // A JSON text is trimmed, while a non-JSON body is taken as the text itself. Whitespace-only
    // JSON text gives an empty final with no update, but a whitespace-only plain body is an error.
    // Error bodies appear verbatim; invalid UTF-8 becomes Unknown error, and 500 chars are cut to
    // 300 plus an ellipsis.
    const Case cases[] = {
        { 200, "{\"text\":\"  open the terminal \\n\"}", { "update: open the terminal", "final: open the terminal" } },
        { 200, "hello world", { "update: hello world", "final: hello world" } },
        { 200, "{\"text\":\"   \"}", { "final: " } },
        { 200, "  ", { "error: OpenAI transcription returned an empty transcript." } },
        { 401, jsonError, { "error: OpenAI transcription failed: " + QString::fromUtf8(jsonError) } },
        { 500, QByteArray("\xc3\x28"), { "error: OpenAI transcription failed: Unknown error" } },
        { 503, QByteArray(500, 'e'), { "error: OpenAI transcription failed: " + QString(300, u'e') + "…" } },
        // A reply past the cap is not read whole.
        { 200, "{\"text\":\"" + QByteArray(TranscriptionReply::maximumTranscriptReplyBytes, 'a') + "\"}",
            { "error: " + TranscriptionReply::tooLargeText(TranscriptionReply::maximumTranscriptReplyBytes) } },
    };
    // Every case gets a fresh provider and cleared events, so one case's late callback cannot
    // satisfy the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.left(80).toStdString());
        events.clear();
        server.status = c.status;
        server.body = c.body;
        auto session = startSession({});
        record(*session);
        session->requestFinalTranscript();
        // Waits until events equal the expected list exactly, printing what arrived instead if
        // that never happens within 20 s.
        EXPECT_TRUE(QTest::qWaitFor([&] { return events == c.expected; }, 20000)) << events.join(u'\n').toStdString();
    }
}

TEST_F(OpenAIAudioTranscriptionProviderTest, NothingRecordedOrCancelledMeansNoRequestOrNoCallback)
{
    auto empty = startSession({});
    // Nothing was appended, so the final arrives with empty text straight away and no request is
    // sent.
    empty->requestFinalTranscript();
    scheduler.runPending();
    EXPECT_EQ(events, QStringList { QStringLiteral("final: ") });
    EXPECT_TRUE(server.requests().isEmpty());

    events.clear();
    // The server keeps the connection open without replying, so the cancel below lands while the
    // upload is in flight.
    server.holdReplies = true;
    auto uploading = startSession({});
    record(*uploading);
    uploading->requestFinalTranscript();
    // Waits until the upload has actually reached the server before cancelling.
    ASSERT_TRUE(server.waitForRequests(1));
    uploading->cancel();
    // The cancelled upload is over once its connection closes; what it reported by then is delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldConnectionsClosed(); }, 20000));
    // Delivers queued events so any callback the cancelled upload posted would show up in events
    // before the check.
    PostedEvents::deliver();
    EXPECT_TRUE(events.isEmpty());

    // Without a key the start is refused with the configuration text.
    OpenAIAudioTranscriptionProvider unconfigured(scheduler, std::nullopt, server.baseUrl());
    std::optional<QString> refusal;
    spawn(&unconfigured, [&]() -> QCoro::Task<> {
        try {
            auto starting = unconfigured.startStreamingSession({}, {}, {}, {}, CancelToken());
            co_await std::move(starting);
        } catch (const BuddyTranscriptionError &error) {
            refusal = error.message();
        }
    });
    scheduler.runPending();
    EXPECT_EQ(refusal, QStringLiteral("OpenAI transcription is not configured. Add OpenAIAPIKey to Info.plist."));
}

TEST_F(OpenAIAudioTranscriptionProviderTest, TheSecretStoreKeyComesFirstAndTheBundleKeyOnlyWithoutIt)
{
    FakeTranscriptionKeyStore store;
    // With nothing stored and no bundle key there is no key at all.
    EXPECT_EQ(OpenAIAudioTranscriptionProvider::configuredAPIKey(&store), std::nullopt);
    environment.setInfoPlist({ { QStringLiteral("OpenAIAPIKey"), QStringLiteral(" bundle-key ") } });
    // The bundle key is trimmed: " bundle-key " comes back as bundle-key.
    EXPECT_EQ(OpenAIAudioTranscriptionProvider::configuredAPIKey(&store), QStringLiteral("bundle-key"));
    store.storedKey = QStringLiteral("stored-key");
    // The stored key only counts once load() has finished; after that it wins over the bundle key.
    QCoro::waitFor(store.load());
    EXPECT_EQ(OpenAIAudioTranscriptionProvider::configuredAPIKey(&store), QStringLiteral("stored-key"));
}

// The upload service's failures that the user can do something about are told in words of their own: no key, a key
// the service turns down, a service out of reach. Other failures keep dictation's general sentence.
TEST_F(OpenAIAudioTranscriptionProviderTest, AMissingOrRefusedKeyAndAServiceOutOfReachAreNamed)
{
    // Each case pairs a key, an endpoint and a reply status with the notice the resulting error
    // must carry, or none.
    struct Case {
        const char *name;
        std::optional<QString> key;
        QUrl endpoint;
        int status;
        std::optional<VoiceInputNotice> notice;
    };
    // Port 9 on loopback is expected to have no listener, so the connection fails instead of
    // getting an HTTP reply.
    const QUrl nobodyListens(QStringLiteral("http://127.0.0.1:9"));
    const Case cases[] = {
        { "no key", std::nullopt, server.baseUrl(), 200, VoiceInputNotice::uploadKeyMissing() },
        { "the key turned down", kKey, server.baseUrl(), 401, VoiceInputNotice::uploadKeyRefused() },
        { "the key not allowed", kKey, server.baseUrl(), 403, VoiceInputNotice::uploadKeyRefused() },
        { "the service out of reach", kKey, nobodyListens, 200, VoiceInputNotice::serviceUnreachable() },
        { "the service failing", kKey, server.baseUrl(), 500, std::nullopt },
    };
    // A missing key fails in the start and is caught below, leaving session null. The other cases
    // fail after the upload, through onError.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.status = c.status;
        server.body = "{\"error\":{\"message\":\"nope\"}}";
        OpenAIAudioTranscriptionProvider upload(scheduler, c.key, c.endpoint);
        std::optional<BuddyTranscriptionError> failure;
        std::shared_ptr<BuddyStreamingTranscriptionSession> session;
        spawn(&upload, [&]() -> QCoro::Task<> {
            try {
                BuddyTranscriptionProvider::ErrorCallback onError = [&](const BuddyTranscriptionError &error) {
                    failure = error;
                };
                auto starting = upload.startStreamingSession(
                    {}, [](const QString &) {}, [](const QString &) {}, onError, CancelToken());
                session = co_await std::move(starting);
            } catch (const BuddyTranscriptionError &error) {
                failure = error;
            }
        });
        scheduler.runPending();
        if (session) {
            record(*session);
            session->requestFinalTranscript();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return failure.has_value(); }, 20000));
        // Only the notice is compared; the message is printed so a mismatch shows which text the
        // error had.
        EXPECT_EQ(failure->notice(), c.notice) << failure->message().toStdString();
    }
}
