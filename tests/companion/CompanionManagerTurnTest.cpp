/*
 * Tests push-to-talk turns end to end against the fake HTTP backend, screen grabber, audio and
 * speech fakes. Each test asks questions through the fixture, waits until the turn's response task
 * is gone, then inspects the recorded /chat and /tts requests, the overlay trace, the pointing
 * target, conversation history and turn events. Helpers read the final user message of a recorded
 * /chat body: its text parts, image count and decoded screenshot colours. One test measures live
 * heap bytes to check that a hung request given up leaves nothing behind.
 */
#include "CompanionManagerFixture.h"

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <malloc.h>
#include <random>

// The sanitizers' allocator counts the bytes allocated and not yet freed; without them, the C library's does.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using State = CompanionVoiceState;

class CompanionManagerTurnTest : public CompanionManagerFixture
{
protected:
    // The whole exchange of one question, until the turn has ended.
    void askAndWait(const QString &transcript)
    {
        // Waits only for the response task to end; with the chat mode set to Hang it would wait
        // until runUntil gives up.
        ask(transcript);
        ASSERT_TRUE(runUntil([&] { return !manager->hasCurrentResponseTask(); }));
    }

    // Texts of the last /chat request's user content: the image labels, then the transcript.
    QStringList chatTexts(int index) const
    {
        // Reads request `index` and looks only at its final message, the new user turn, skipping
        // earlier history messages; text parts are kept in their order.
        QStringList texts;
        const QJsonArray messages = chatBody(index).value(QStringLiteral("messages")).toArray();
        for (const QJsonValue &part : messages.last().toObject().value(QStringLiteral("content")).toArray()) {
            if (part.toObject().value(QStringLiteral("type")).toString() == QStringLiteral("text")) {
                texts.append(part.toObject().value(QStringLiteral("text")).toString());
            }
        }
        return texts;
    }
    int imageCount(int index) const
    {
        // Counts parts typed "image" in the final message of request `index`.
        int count = 0;
        const QJsonArray messages = chatBody(index).value(QStringLiteral("messages")).toArray();
        for (const QJsonValue &part : messages.last().toObject().value(QStringLiteral("content")).toArray()) {
            count += part.toObject().value(QStringLiteral("type")).toString() == QStringLiteral("image") ? 1 : 0;
        }
        return count;
    }
    // The centre colour of each screenshot of the /chat request `index`.
    QList<QColor> screenshotColours(int index) const
    {
        // Any part with a non-empty source object is decoded from base64 as JPEG. JPEG is lossy,
        // so callers compare the sampled centre colour with a tolerance.
        QList<QColor> colours;
        const QJsonArray messages = chatBody(index).value(QStringLiteral("messages")).toArray();
        for (const QJsonValue &part : messages.last().toObject().value(QStringLiteral("content")).toArray()) {
            const QJsonObject source = part.toObject().value(QStringLiteral("source")).toObject();
            if (!source.isEmpty()) {
                const QImage image = QImage::fromData(
                    QByteArray::fromBase64(source.value(QStringLiteral("data")).toString().toLatin1()), "JPEG");
                colours.append(image.pixelColor(image.width() / 2, image.height() / 2));
            }
        }
        return colours;
    }
    QString spokenRequestText(int index) const
    {
        // `index` counts /tts requests in the order the backend fake recorded them; the spoken
        // text is the body's "text" field.
        return QJsonDocument::fromJson(backend.requests(QStringLiteral("/tts")).at(index).body)
            .object()
            .value(QStringLiteral("text"))
            .toString();
    }
};

// Bytes the process holds allocated now.
qint64 liveHeapBytes()
{
    // The weak symbol is null unless a sanitizer runtime defines it.
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        return qint64(__sanitizer_get_current_allocated_bytes());
    }
    const struct mallinfo2 info = mallinfo2();
    // glibc's counters: uordblks is heap space in use and hblkhd is space held in mmapped blocks;
    // together they are the allocated bytes.
    return qint64(info.uordblks + info.hblkhd);
}

} // namespace

TEST_F(CompanionManagerTurnTest, FullTurnShowsTheCardPointsSpeaksAndReturnsToIdle)
{
    startSignedIn();
    // The reply carries a copy block and a point tag addressed to screen 2.
    backend.setChatStream({ chatReply(
        QStringLiteral("Open the terminal and run this. [COPY]ls -la[/COPY] [POINT:640,512:terminal icon:screen2]")) });
    askAndWait(QStringLiteral("How do I list files?"));

    ASSERT_EQ(backend.requests(QStringLiteral("/chat")).size(), 1);
    // Two images, one per display.
    EXPECT_EQ(imageCount(0), 2);
    EXPECT_EQ(chatTexts(0),
        (QStringList { QStringLiteral("screen 1 of 2 — cursor is on this screen (primary focus) (image dimensions: "
                                      "1280x1024 pixels)"),
            QStringLiteral("screen 2 of 2 — secondary screen (image dimensions: 1280x1024 pixels)"),
            QStringLiteral("How do I list files?") }));
    // A plain question gets 320 tokens; detail requests get 768 (see
    // DetailRequestsAreFoldedBeforeTheTest).
    EXPECT_EQ(chatBody(0).value(QStringLiteral("max_tokens")).toInt(), 320);
    // The request belonged to the turn: its headers name the session and the screens sent.
    const RecordedRequest chat = backend.requests(QStringLiteral("/chat")).first();
    EXPECT_EQ(
        QString::fromUtf8(chat.header("X-Pemo-Conversation-Session-ID")), *manager->activeConversationSessionID());
    EXPECT_EQ(chat.header("X-Pemo-Screen-Count"), QByteArray("2"));

    EXPECT_TRUE(overlayTrace->contains(QStringLiteral("card ls -la (english)")));
    // Screen 2 is the left display (the cursor's display comes first); its 1280x1024 shot maps onto 1000x800.
    EXPECT_EQ(manager->pointingTarget(),
        (PointingTarget { QPointF(500, 400), QRectF(0, 0, 1000, 800), QStringLiteral("terminal icon") }));
    ASSERT_EQ(backend.requests(QStringLiteral("/tts")).size(), 1);
    // Tags are removed from the spoken text and the trailing space before them is trimmed.
    EXPECT_EQ(spokenRequestText(0), QStringLiteral("Open the terminal and run this."));
    // The state is already idle while the fetched audio keeps playing.
    EXPECT_EQ(manager->voiceState(), State::idle);
    EXPECT_TRUE(audio.latest()->isPlaying());
    ASSERT_EQ(manager->conversationHistory().size(), 1);
    EXPECT_EQ(
        manager->conversationHistory().first().assistantResponse, QStringLiteral("Open the terminal and run this."));
    // Runs deferred work so the turn has ended before hasActiveTurn is checked.
    scheduler.runPending();
    EXPECT_FALSE(turns.hasActiveTurn());
    EXPECT_EQ(turnEvents(),
        (QStringList { QStringLiteral("push_to_talk_started"), QStringLiteral("push_to_talk_released"),
            QStringLiteral("user_message_sent"), QStringLiteral("element_pointed element_label=terminal icon"),
            QStringLiteral("ai_response_received") }));
}

// The displays are photographed as the keys go up, while the last words are still being recognised: the request
// shows the screen the question was asked about, photographed once, and a question that asks nothing leaves no
// pictures behind for the next one.
TEST_F(CompanionManagerTurnTest, TheDisplaysArePhotographedAtTheReleaseWhileTheTranscriptIsFinished)
{
    startSignedIn();
    // One 2000x800 image spans both displays, so each grab of a display sees this colour.
    const auto desktopOf = [](QColor colour) {
        QImage desktop(2000, 800, QImage::Format_RGB32);
        desktop.fill(colour);
        return desktop;
    };
    // 24 per channel absorbs JPEG error while still telling the three test colours apart.
    const auto isColour = [](QColor seen, QColor expected) {
        return std::abs(seen.red() - expected.red()) < 24 && std::abs(seen.green() - expected.green()) < 24
            && std::abs(seen.blue() - expected.blue()) < 24;
    };
    const QColor atFirstRelease(200, 40, 40);
    const QColor atSecondRelease(40, 200, 40);
    const QColor later(40, 40, 200);
    // A question that ends without a transcript (nothing was heard): its pictures are not kept.
    grabber->setDesktop(desktopOf(atFirstRelease));
    // The keys go up while dictation is still finalising; one grab per display follows.
    askUntilFinalising();
    ASSERT_TRUE(runUntil([&] { return grabber->grabbedRects().size() == 2; }));
    // Finalising ends without a submitted transcript, so the turn asks nothing.
    dictation->setFinalizing(false);
    scheduler.runPending();
    // Waits for the concealment gate to be released before the next question starts.
    ASSERT_TRUE(runUntil([&] { return !WindowConcealmentGate::shared().isHeld(); }));

    // The next question is photographed at its own release, not when its transcript comes.
    grabber->setDesktop(desktopOf(atSecondRelease));
    askUntilFinalising();
    ASSERT_TRUE(runUntil([&] { return grabber->grabbedRects().size() == 4; }));
    // The desktop changes after the release; the request must still carry the release's pictures.
    grabber->setDesktop(desktopOf(later));
    dictation->setFinalizing(false);
    dictation->submit(QStringLiteral("What is this?"));
    scheduler.runPending();
    ASSERT_TRUE(runUntil([&] { return !manager->hasCurrentResponseTask(); }));

    ASSERT_EQ(backend.requests(QStringLiteral("/chat")).size(), 1);
    const QList<QColor> colours = screenshotColours(0);
    ASSERT_EQ(colours.size(), 2);
    for (const QColor &colour : colours) {
        EXPECT_TRUE(isColour(colour, atSecondRelease)) << qPrintable(colour.name());
    }
    EXPECT_EQ(grabber->grabbedRects().size(), 4) << "the turn took the release's pictures";
}

TEST_F(CompanionManagerTurnTest, PointTagsChooseTheirScreen)
{
    struct Case {
        const char *reply;
        std::optional<QPointF> location;
        std::optional<QString> bubble;
    };
    // The cursor's display (right, x 1000..2000) is screen 1.
    const Case cases[] = {
        { "here [POINT:640,512:save]", QPointF(1500, 400), QStringLiteral("save") },
        { "here [POINT:0,0:save:screen2]", QPointF(0, 0), QStringLiteral("save") },
        { "here [POINT:640,512:save:screen3]", QPointF(1500, 400), QStringLiteral("save") },
        { "here [POINT:640,512:save:screen0]", QPointF(1500, 400), QStringLiteral("save") },
        { "[COPY]x[/COPY] here [POINT:640,512]", QPointF(1500, 400), QStringLiteral("copy") },
        { "here [POINT:640,512]", QPointF(1500, 400), std::nullopt },
        { "nothing to see [POINT:none]", std::nullopt, std::nullopt },
        // Numbers beyond any integer type land on the far edge.
        { "far out [POINT:99999999999999999999999,0:edge]", QPointF(2000, 0), QStringLiteral("edge") },
    };
    startSignedIn();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        // Clearing between cases stops a case without a point from seeing the previous location.
        manager->clearDetectedElementLocation();
        backend.setChatStream({ chatReply(QString::fromUtf8(c.reply)) });
        askAndWait(QStringLiteral("where"));
        EXPECT_EQ(manager->pointingTarget().screenLocation, c.location);
        EXPECT_EQ(manager->pointingTarget().bubbleText, c.bubble);
    }
}

TEST_F(CompanionManagerTurnTest, DetailRequestsAreFoldedBeforeTheTest)
{
    startSignedIn();
    // Upper case and accents do not hide the detail words: "MÁS" and "THROUGH" still raise the
    // limit to 768.
    const std::pair<const char *, int> cases[] = {
        { "what is this", 320 },
        { "Explícalo MÁS por favor", 768 },
        { "Walk me THROUGH it", 768 },
    };
    int index = 0;
    for (const auto &[transcript, tokens] : cases) {
        SCOPED_TRACE(transcript);
        askAndWait(QString::fromUtf8(transcript));
        EXPECT_EQ(chatBody(index++).value(QStringLiteral("max_tokens")).toInt(), tokens);
    }
}

TEST_F(CompanionManagerTurnTest, HistoryKeepsTheLastTenExchanges)
{
    startSignedIn();
    for (int i = 1; i <= 12; ++i) {
        backend.setChatStream({ chatReply(QStringLiteral("answer %1").arg(i)) });
        askAndWait(QStringLiteral("question %1").arg(i));
    }
    // The twelfth request carried exchanges 2 to 11; afterwards 3 to 12 remain.
    const QJsonArray messages = chatBody(11).value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 21);
    EXPECT_EQ(messages.first().toObject().value(QStringLiteral("content")).toString(), QStringLiteral("question 2"));
    EXPECT_EQ(messages.at(19).toObject().value(QStringLiteral("content")).toString(), QStringLiteral("answer 11"));
    ASSERT_EQ(manager->conversationHistory().size(), 10);
    EXPECT_EQ(manager->conversationHistory().first().userTranscript, QStringLiteral("question 3"));
}

TEST_F(CompanionManagerTurnTest, ANewerTranscriptLeavesNoTraceOfTheOlderTurn)
{
    startSignedIn();
    backend.setChatMode(FakeBackendServer::Mode::Hang);
    ask(QStringLiteral("first question"));
    ASSERT_TRUE(runUntil([&] { return backend.requests(QStringLiteral("/chat")).size() == 1; }));
    EXPECT_EQ(manager->voiceState(), State::processing);

    backend.setChatMode(FakeBackendServer::Mode::Answer);
    backend.setChatStream({ chatReply(QStringLiteral("second answer [COPY]two[/COPY]")) });
    // The second question replaces the hung first one. Only the second's answer may reach history,
    // speech, the card and the events.
    ask(QStringLiteral("second question"));
    ASSERT_TRUE(runUntil([&] { return !manager->hasCurrentResponseTask(); }));
    // Advancing the clock gives any late work of the first turn a chance to show before the
    // checks.
    scheduler.advance(1s);

    ASSERT_EQ(manager->conversationHistory().size(), 1);
    EXPECT_EQ(manager->conversationHistory().first().userTranscript, QStringLiteral("second question"));
    ASSERT_EQ(backend.requests(QStringLiteral("/tts")).size(), 1);
    EXPECT_EQ(spokenRequestText(0), QStringLiteral("second answer"));
    EXPECT_EQ(overlayTrace->filter(QStringLiteral("card ")), QStringList { QStringLiteral("card two (english)") });
    const QStringList events = turnEvents();
    EXPECT_EQ(events.filter(QStringLiteral("response_error")), QStringList());
    EXPECT_EQ(events.count(QStringLiteral("ai_response_received")), 1);
    EXPECT_EQ(manager->voiceState(), State::idle);
}

TEST_F(CompanionManagerTurnTest, EscapeDuringAReplyStopsItButKeepsThePointing)
{
    startSignedIn();
    backend.setChatMode(FakeBackendServer::Mode::Hang);
    ask(QStringLiteral("what is this"));
    ASSERT_TRUE(runUntil([&] { return backend.requests(QStringLiteral("/chat")).size() == 1; }));
    overlayTrace->clear();
    escape();
    EXPECT_EQ(manager->voiceState(), State::idle);
    EXPECT_FALSE(manager->hasCurrentResponseTask());
    // Escape hides the card and nothing else.
    EXPECT_EQ(*overlayTrace, QStringList { QStringLiteral("hide card") });
    scheduler.runPending();
    EXPECT_FALSE(turns.hasActiveTurn());
    // Pumps the event loop once so a late response_error would be recorded.
    EXPECT_TRUE(runUntil([&] { return true; }));
    EXPECT_EQ(turnEvents().filter(QStringLiteral("response_error")), QStringList());

    // A spoken reply that points: Escape silences it and leaves the buddy where it points.
    backend.setChatMode(FakeBackendServer::Mode::Answer);
    backend.setChatStream({ chatReply(QStringLiteral("right there [POINT:640,512:save]")) });
    askAndWait(QStringLiteral("where is save"));
    ASSERT_TRUE(audio.latest()->isPlaying());
    escape();
    EXPECT_FALSE(manager->isResponseInProgress());
    // The point stays after Escape, while the playback is destroyed.
    EXPECT_TRUE(manager->pointingTarget().screenLocation);
    EXPECT_TRUE(audio.logs().last()->destroyed);

    // Escape with nothing in progress changes nothing.
    overlayTrace->clear();
    escape();
    EXPECT_TRUE(overlayTrace->isEmpty());
}

TEST_F(CompanionManagerTurnTest, TheBuddyIsSentToItsPointBeforeTheReplyIsSpoken)
{
    // The speech is slow to come: the buddy does not wait for it.
    startSignedIn();
    backend.setSpeechMode(FakeBackendServer::Mode::Hang);
    backend.setChatStream({ chatReply(QStringLiteral("right there [POINT:640,512:save]")) });
    ask(QStringLiteral("where is save"));
    // A recorded /tts request means speech has been asked for; the pointing target is already set
    // though speech never arrives.
    ASSERT_TRUE(runUntil([&] { return backend.requests(QStringLiteral("/tts")).size() == 1; }));
    EXPECT_EQ(manager->pointingTarget().bubbleText, QStringLiteral("save"));
    EXPECT_TRUE(manager->pointingTarget().screenLocation.has_value());
    // Ends the hung speech so it does not outlive the test.
    escape();
}

TEST_F(CompanionManagerTurnTest, AnotherShortcutsChordLeavesTheAnswerAndThePointingAlone)
{
    // Control+Alt is the shortcut, and also how Control+Alt+T begins. Keys on the real monitor.
    struct Case {
        const char *name;
        std::chrono::milliseconds heldAlone;
        const char *rest;
        bool interrupts;
    };
    // An empty rest leaves both keys held until words are heard; the test releases them after the
    // checks.
    const Case cases[] = {
        { "Ctrl+Alt+T", 0ms, "+t -t -alt -ctrl", false },
        { "Ctrl+Alt, a short pause, T", 150ms, "+t -t -alt -ctrl", false },
        { "Ctrl+Alt held alone until words are heard", 200ms, "", true },
        { "Ctrl+Alt tapped alone", 0ms, "-alt -ctrl", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager per case, so no state carries over from the case before.
        manager.reset();
        startSignedIn();

        // A pointing reply being spoken.
        backend.setChatMode(FakeBackendServer::Mode::Answer);
        backend.setChatStream({ chatReply(QStringLiteral("right there [POINT:640,512:save]")) });
        askAndWait(QStringLiteral("where is save"));
        ASSERT_TRUE(audio.latest()->isPlaying());
        const State stateWhileSpoken = manager->voiceState();
        type(QStringLiteral("+ctrl +alt"));
        scheduler.advance(c.heldAlone);
        type(QString::fromLatin1(c.rest));
        if (*c.rest == '\0') {
            hearWords();
        }
        // latest() may be null once playback is torn down, hence the guard.
        EXPECT_EQ(audio.latest() && audio.latest()->isPlaying(), !c.interrupts);
        EXPECT_EQ(audio.logs().last()->destroyed, c.interrupts);
        EXPECT_EQ(manager->pointingTarget().screenLocation.has_value(), !c.interrupts);
        if (!c.interrupts) {
            EXPECT_EQ(manager->voiceState(), stateWhileSpoken);
        }
        if (*c.rest == '\0') {
            type(QStringLiteral("-alt -ctrl"));
        }

        // An answer still coming.
        backend.setChatMode(FakeBackendServer::Mode::Hang);
        const qsizetype chatsBefore = backend.requests(QStringLiteral("/chat")).size();
        ask(QStringLiteral("what is this"));
        ASSERT_TRUE(runUntil([&] { return backend.requests(QStringLiteral("/chat")).size() == chatsBefore + 1; }));
        type(QStringLiteral("+ctrl +alt"));
        scheduler.advance(c.heldAlone);
        type(QString::fromLatin1(c.rest));
        if (*c.rest == '\0') {
            hearWords();
        }
        EXPECT_EQ(manager->hasCurrentResponseTask(), !c.interrupts);
        if (!c.interrupts) {
            EXPECT_EQ(manager->voiceState(), State::processing);
        }
        if (*c.rest == '\0') {
            type(QStringLiteral("-alt -ctrl"));
        }
        // Ends the hung answer before the next case resets the manager.
        escape();
    }
}

TEST_F(CompanionManagerTurnTest, FailuresEndTheTurn)
{
    startSignedIn();
    backend.setChatMode(FakeBackendServer::Mode::Fail);
    // The chat request fails with 503: no speech, no history entry, one response_error.
    backend.setChatFailure(503, "overloaded");
    askAndWait(QStringLiteral("what is this"));
    EXPECT_EQ(manager->voiceState(), State::idle);
    EXPECT_EQ(backend.requests(QStringLiteral("/tts")).size(), 0);
    EXPECT_TRUE(manager->conversationHistory().isEmpty());
    EXPECT_EQ(turnEvents().filter(QStringLiteral("response_error")).size(), 1);

    // Speech that cannot be fetched: the reply is kept and said with the system voice.
    backend.setChatMode(FakeBackendServer::Mode::Answer);
    backend.setChatStream({ chatReply(QStringLiteral("fine answer")) });
    backend.setSpeechMode(FakeBackendServer::Mode::Fail);
    askAndWait(QStringLiteral("and now"));
    // With /tts failing, the reply is spoken by the speech fake, which records its language first.
    EXPECT_EQ(speech->spoken, QStringList { QStringLiteral("english fine answer") });
    EXPECT_EQ(manager->conversationHistory().size(), 1);
    EXPECT_EQ(manager->voiceState(), State::idle); // while the system voice still speaks
    // The state is idle, yet the assistant still counts as busy while the system voice speaks.
    EXPECT_TRUE(manager->isAssistantBusy());
    const QStringList events = turnEvents();
    EXPECT_EQ(events.filter(QStringLiteral("tts_error")).size(), 1);
    EXPECT_EQ(events.count(QStringLiteral("ai_response_received")), 1);

    // No display can be captured.
    displays.setDisplays({});
    askAndWait(QStringLiteral("once more"));
    // With no displays, no /chat request is sent (the count stays at 2), and the turn ends with a
    // response_error.
    EXPECT_EQ(backend.requests(QStringLiteral("/chat")).size(), 2);
    EXPECT_EQ(turnEvents().filter(QStringLiteral("response_error")).size(), 2);
    EXPECT_EQ(manager->voiceState(), State::idle);
}

TEST_F(CompanionManagerTurnTest, AHungRequestGivenUpLeavesNothingBehind)
{
    // Busy screens, so that a screenshot or a request body kept would weigh megabytes.
    QImage desktop(2000, 800, QImage::Format_RGB32);
    // Fixed seed, random opaque pixels: JPEG cannot shrink such images much, so kept pictures
    // would show up in the heap count.
    std::mt19937 random(7);
    for (int y = 0; y < desktop.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(desktop.scanLine(y));
        for (int x = 0; x < desktop.width(); ++x) {
            line[x] = 0xff000000u | (random() & 0xffffffu);
        }
    }
    // Replaced before startSignedIn so that each fresh manager grabs these images.
    grabber = std::make_shared<FakeScreenGrabber>(desktop);

    struct Case {
        const char *name;
        FakeBackendServer::Mode hanging;
        bool stoppedWithEscape;
    };
    const Case cases[] = {
        { "no answer at all, the question asked again", FakeBackendServer::Mode::Hang, false },
        { "an answer that stops after its first piece, the question asked again", FakeBackendServer::Mode::HangInStream,
            false },
        { "no answer at all, stopped with Escape, then a question", FakeBackendServer::Mode::Hang, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager per case; the warm-up questions below run on it before any measuring.
        manager.reset();
        startSignedIn();
        backend.setChatMode(FakeBackendServer::Mode::Answer);
        backend.setChatStream({ chatReply(QStringLiteral("right there [POINT:none]")) });
        // What is allocated once and kept (connections, caches) is in place after a first question or two.
        askAndWait(QStringLiteral("warm up"));
        askAndWait(QStringLiteral("warm up again"));
        // Deferred deletions and timers of the turn are done: nothing but what stays is counted.
        const auto settled = [&] {
            // Five 30 s clock steps with real 100 ms waits let timers and deferred deletions run
            // before the count.
            for (int i = 0; i < 5; ++i) {
                scheduler.advance(30s);
                QTest::qWait(100);
            }
            return liveHeapBytes();
        };
        // The loopback backend keeps every request it received, with its body: that is its memory, not pemo's.
        const auto lastChatBody = [&] {
            return qint64(backend.requests(QStringLiteral("/chat")).last().body.size());
        };

        const qint64 before = settled();
        askAndWait(QStringLiteral("a plain question"));
        // Growth from one plain question, minus its request body, which the backend fake keeps.
        const qint64 plain = settled() - before - lastChatBody();

        const qint64 beforeHanging = settled();
        backend.setChatMode(c.hanging);
        const qsizetype chats = backend.requests(QStringLiteral("/chat")).size();
        ask(QStringLiteral("a question left hanging"));
        ASSERT_TRUE(runUntil([&] { return backend.requests(QStringLiteral("/chat")).size() == chats + 1; }));
        const qint64 hungBody = lastChatBody();
        if (c.stoppedWithEscape) {
            escape();
        }
        backend.setChatMode(FakeBackendServer::Mode::Answer);
        askAndWait(QStringLiteral("the question asked again"));
        ASSERT_EQ(manager->conversationHistory().last().userTranscript, QStringLiteral("the question asked again"));
        // Both the hung body and the re-asked body are held by the backend fake, so both are
        // subtracted.
        const qint64 afterHanging = settled() - beforeHanging - hungBody - lastChatBody();

        // A hung request given up and a question after it leave what a plain question leaves, give or take a few
        // small objects: no screenshot, request body, reply or turn of the hung request.
        EXPECT_LT(std::abs(afterHanging - plain), 256 * 1024)
            << "a plain question left " << plain << " bytes, a hung one and the next " << afterHanging;
    }
}
