/*
 * Tests the companion manager's realtime path in two ways: through a loopback realtime server
 * double, and by calling the socket controller's handlers directly with no network. Tests that use
 * the double call useRealtimeBackend before startSignedIn, then openSession, so the session
 * connects to the double's address. They then push assistant messages (transcript, text, audio,
 * point directives, desktop action requests, errors) and check the manager's voice state, overlay
 * trace, pointing target, spoken lines, log and the messages the double got back. Grounding
 * candidate ranking is tested directly on the static ranking function.
 */
#include "CompanionManagerFixture.h"
#include "core/Async.h"
#include "support/FakeRealtimeBackendServer.h"
#include "support/LogCapture.h"

#include <QJsonArray>

namespace {

// Launcher id shared by the launcher fake's application list, the expected action result's
// bundleId and the expected launch list.
const QString editorID = QStringLiteral("org.example.Editor.desktop");

// Builds one candidate payload. With the defaults (not interactive, prominence 0), ties between
// equally near candidates fall to list order.
PemoGroundingCandidatePayload candidate(const QString &targetId, const QString &displayId, PemoPixelRect rect,
    PemoPixelPoint anchor, const QString &label, bool interactive = false, double prominence = 0)
{
    PemoGroundingCandidatePayload candidate;
    candidate.targetId = targetId;
    candidate.displayId = displayId;
    candidate.rect = rect;
    candidate.anchor = anchor;
    candidate.label = label;
    candidate.isInteractive = interactive;
    candidate.prominenceScore = prominence;
    return candidate;
}

// Builds a point directive; with no targetId the directive is resolved by its coordinates alone.
PemoRealtimePointDirective directive(
    const QString &displayId, double x, double y, const QString &label, std::optional<QString> targetId = std::nullopt)
{
    PemoRealtimePointDirective directive;
    directive.displayId = displayId;
    directive.x = x;
    directive.y = y;
    directive.label = label;
    directive.targetId = std::move(targetId);
    return directive;
}

class CompanionManagerRealtimeTest : public CompanionManagerFixture
{
protected:
    // The manager owns this controller. Tests call its on* handlers to stand in for events from a
    // session.
    PemoRealtimeSocketController &socket() { return manager->realtimeSocketController(); }

    // The realtime double takes the backend's place (the session opens at the bundle's backend address).
    void useRealtimeBackend()
    {
        // A fatal assertion here returns only from this helper; the calling test goes on.
        ASSERT_TRUE(realtime.start());
        QVariantMap info = baseInfoPlist();
        // Pointing WorkerBaseURL at the double makes the session connect there instead of the HTTP
        // backend fake.
        info.insert(QStringLiteral("WorkerBaseURL"), realtime.baseUrl().toString());
        environment.setInfoPlist(info);
    }

    // Nothing in the product opens the session; here the test does.
    void openSession()
    {
        // The connect coroutine runs detached. A PemoRealtimeSocketError from it is swallowed, so
        // a failed connect shows up as the readiness wait below timing out.
        spawn(nullptr, [controller = QPointer<PemoRealtimeSocketController>(&socket())]() -> QCoro::Task<> {
            try {
                QCoro::Task<> connecting = controller->connect();
                co_await std::move(connecting);
            } catch (const PemoRealtimeSocketError &) {
            }
        });
        // Waits for the controller's ready state, not for the connect task to finish.
        ASSERT_TRUE(runUntil(
            [&] { return socket().connectionState() == PemoRealtimeSocketController::ConnectionState::ready; }));
    }

    // Every client message the double recorded, in the order it recorded them, keeping only those
    // whose "type" equals the argument.
    QList<QJsonObject> received(const QString &type) const
    {
        QList<QJsonObject> messages = realtime.receivedMessages();
        messages.removeIf([&](const QJsonObject &message) { return message.value(QStringLiteral("type")) != type; });
        return messages;
    }

    // A question whose answer never comes: the turn stays in progress with its captures committed.
    void askAndWait(const QString &transcript)
    {
        // In Hang mode /chat never answers. Waiting for exactly one /chat request assumes the test
        // has sent none before.
        backend.setChatMode(FakeBackendServer::Mode::Hang);
        ask(transcript);
        ASSERT_TRUE(runUntil([&] { return backend.requests(QStringLiteral("/chat")).size() == 1; }));
    }

    // Started only by useRealtimeBackend; tests that drive the controller's handlers directly
    // never start it.
    FakeRealtimeBackendServer realtime;
};

} // namespace

// One realtime reply through the loopback double: transcript, streamed text with a copy block, streamed audio
// reaching the output byte for byte, the voice state, two desktop actions answered in the order they finish, Escape
// and an assistant error.
TEST_F(CompanionManagerRealtimeTest, ARealtimeSessionFromReadyToAssistantError)
{
    // The backend address must be in the bundle info before startSignedIn creates the signed-in
    // manager.
    useRealtimeBackend();
    // With Editor known, open_application resolves to editorID. Nothing is running, as the
    // minimize result's error below shows.
    applicationLauncher.applications = { { editorID, QStringLiteral("Editor"), { QStringLiteral("editor") } } };
    // Hold mode keeps each approval prompt open until the test answers it by index.
    approvals->mode = FakeDesktopActionApprovalPresenter::Mode::hold;
    startSignedIn();
    const QDateTime before = scheduler.currentDateTime();
    // Moving the clock one second past `before` lets the check below see that readiness stamped
    // activity strictly later.
    scheduler.advance(1s);
    openSession();
    ASSERT_TRUE(manager->lastConversationSessionActivityAt());
    EXPECT_GT(*manager->lastConversationSessionActivityAt(), before) << "ready marks activity";

    realtime.sendJson(FakeRealtimeBackendServer::message(QStringLiteral("assistant.user_transcript"),
        { { QStringLiteral("transcript"), QStringLiteral("list files") } }));
    realtime.sendJson(FakeRealtimeBackendServer::message(
        QStringLiteral("assistant.text_delta"), { { QStringLiteral("delta"), QStringLiteral("Run ") } }));
    realtime.sendJson(FakeRealtimeBackendServer::message(
        QStringLiteral("assistant.text_delta"), { { QStringLiteral("delta"), QStringLiteral("this") } }));
    // Deltas accumulate: "Run " then "this" gives "Run this".
    ASSERT_TRUE(runUntil([&] { return manager->currentRealtimeAssistantTextBuffer() == QStringLiteral("Run this"); }));
    EXPECT_EQ(manager->lastTranscript(), QStringLiteral("list files"));
    // Empties the trace so the next check sees only what text_done produced.
    takeOverlayTrace();
    const QString reply = QStringLiteral("Run this [COPY]ls -la[/COPY] [POINT:10,10:terminal]");
    realtime.sendJson(FakeRealtimeBackendServer::message(
        QStringLiteral("assistant.text_done"), { { QStringLiteral("text"), reply } }));
    // text_done replaces the buffer with the full text rather than appending it to the streamed
    // "Run this".
    ASSERT_TRUE(runUntil([&] { return manager->currentRealtimeAssistantTextBuffer() == reply; }));
    EXPECT_EQ(takeOverlayTrace(), QStringList { QStringLiteral("card ls -la (english)") });
    EXPECT_FALSE(manager->pointingTarget().screenLocation) << "a point tag in the text moves nothing";
    EXPECT_TRUE(voiceStates.isEmpty()) << "text alone does not change the voice state";

    // Three 4800-byte chunks with a pattern that shifts per chunk (b*7 + i*13 mod 256), so any
    // reordering or dropped byte changes the result.
    QList<QByteArray> chunks;
    for (int i = 0; i < 3; ++i) {
        QByteArray pcm(4800, Qt::Uninitialized);
        for (qsizetype b = 0; b < pcm.size(); ++b) {
            pcm[b] = char((b * 7 + i * 13) % 256);
        }
        chunks.append(pcm);
        realtime.sendJson(FakeRealtimeBackendServer::audioDelta(pcm));
    }
    // All three chunks go into one playback, so its buffer reaches 3 * 4800 = 14400 bytes.
    ASSERT_TRUE(runUntil([&] { return !audio.logs().isEmpty() && audio.logs().last()->pcm.size() == 3 * 4800; }));
    EXPECT_EQ(audio.logs().last()->pcm, chunks[0] + chunks[1] + chunks[2]);
    EXPECT_EQ(manager->voiceState(), CompanionVoiceState::responding);
    // audio_done returns the state to idle. voiceStates then holds only these two changes, because
    // the text earlier changed nothing.
    realtime.sendJson(FakeRealtimeBackendServer::message(QStringLiteral("assistant.audio_done")));
    ASSERT_TRUE(runUntil([&] { return manager->voiceState() == CompanionVoiceState::idle; }));
    EXPECT_EQ(voiceStates, (QList<CompanionVoiceState> { CompanionVoiceState::responding, CompanionVoiceState::idle }));

    // Two desktop actions, both asked about (the second's claim to be passive waives nothing); the second is
    // answered first, so its result goes first.
    realtime.sendJson(FakeRealtimeBackendServer::message(QStringLiteral("desktop.action_request"),
        { { QStringLiteral("request"),
            QJsonObject { { QStringLiteral("id"), QStringLiteral("a1") },
                { QStringLiteral("actionType"), QStringLiteral("open_application") },
                { QStringLiteral("riskLevel"), QStringLiteral("explicit_approval") },
                { QStringLiteral("payload"),
                    QJsonObject { { QStringLiteral("appName"), QStringLiteral("Editor") },
                        { QStringLiteral("description"), QStringLiteral("Open the editor") } } } } } }));
    // The second request is flat: requestId and the fields sit at the top level, not nested under
    // "request" with "id". Both shapes open a prompt.
    realtime.sendJson(FakeRealtimeBackendServer::message(QStringLiteral("desktop.action_request"),
        { { QStringLiteral("requestId"), QStringLiteral("b2") },
            { QStringLiteral("actionType"), QStringLiteral("minimize_application") },
            { QStringLiteral("riskLevel"), QStringLiteral("passive") },
            { QStringLiteral("appName"), QStringLiteral("Editor") } }));
    // Both prompts open, including the one marked passive.
    ASSERT_TRUE(runUntil([&] { return approvals->openCount() == 2; }));
    // Prompts are indexed in the order they opened, so index 1 is b2. It is answered first, so its
    // result must arrive first.
    approvals->answer(1, true);
    ASSERT_TRUE(runUntil([&] { return received(QStringLiteral("action.result")).size() == 1; }));
    approvals->answer(0, true);
    ASSERT_TRUE(runUntil([&] { return received(QStringLiteral("action.result")).size() == 2; }));
    const QList<QJsonObject> results = received(QStringLiteral("action.result"));
    // b2 was approved, but minimizing an application that is not running fails. The result carries
    // "error" and no "result" object.
    EXPECT_EQ(results[0],
        (QJsonObject { { QStringLiteral("type"), QStringLiteral("action.result") },
            { QStringLiteral("requestId"), QStringLiteral("b2") }, { QStringLiteral("approved"), true },
            { QStringLiteral("executed"), false },
            { QStringLiteral("error"), QStringLiteral("That application is not running right now.") } }));
    // a1 launched Editor; alreadyRunning is false because no instance was recorded running.
    EXPECT_EQ(results[1],
        (QJsonObject { { QStringLiteral("type"), QStringLiteral("action.result") },
            { QStringLiteral("requestId"), QStringLiteral("a1") }, { QStringLiteral("approved"), true },
            { QStringLiteral("executed"), true },
            { QStringLiteral("result"),
                QJsonObject { { QStringLiteral("ok"), true }, { QStringLiteral("bundleId"), editorID },
                    { QStringLiteral("appName"), QStringLiteral("Editor") },
                    { QStringLiteral("alreadyRunning"), false } } } }));
    // One launch only: the failed minimize launched nothing.
    EXPECT_EQ(applicationLauncher.launches, QStringList { editorID });
    EXPECT_EQ(approvals->prompts.size(), 2);

    // Escape while realtime audio is still to be heard stops it and tells the backend.
    realtime.sendJson(FakeRealtimeBackendServer::audioDelta(QByteArray(48000, '\x01')));
    // 48000 bytes keeps playback going long enough for Escape to land while it plays.
    ASSERT_TRUE(runUntil([&] { return manager->voiceState() == CompanionVoiceState::responding; }));
    EXPECT_TRUE(manager->isAssistantBusy());
    // Escape sends a turn.interrupt message with no field besides its type, stops the player and
    // returns the state to idle.
    escape();
    ASSERT_TRUE(runUntil([&] { return !received(QStringLiteral("turn.interrupt")).isEmpty(); }));
    EXPECT_EQ(received(QStringLiteral("turn.interrupt")).constFirst(),
        (QJsonObject { { QStringLiteral("type"), QStringLiteral("turn.interrupt") } }));
    EXPECT_FALSE(manager->realtimeAudioPlaybackService().audioPlayerNode().isPlaying());
    EXPECT_EQ(manager->voiceState(), CompanionVoiceState::idle);

    // An assistant error while a reply plays: closed normally, silenced, and the language's line is spoken.
    realtime.sendJson(FakeRealtimeBackendServer::audioDelta(QByteArray(48000, '\x02')));
    ASSERT_TRUE(runUntil([&] { return manager->voiceState() == CompanionVoiceState::responding; }));
    // Keeps this playback's log so its stop count can be checked after the error.
    const auto playing = audio.logs().last();
    // The capture starts here, so only log lines from the error onward are seen.
    LogCapture log;
    realtime.sendJson(FakeRealtimeBackendServer::message(
        QStringLiteral("assistant.error"), { { QStringLiteral("message"), QStringLiteral("upstream failed") } }));
    // 1000 is the WebSocket normal-closure code: the client closes the session itself on an
    // assistant error.
    ASSERT_TRUE(runUntil([&] { return realtime.clientCloseCode().has_value(); }));
    EXPECT_EQ(realtime.clientCloseCode(), 1000);
    EXPECT_EQ(playing->stops, 1);
    EXPECT_FALSE(manager->realtimeAudioPlaybackService().audioPlayerNode().isPlaying());
    // The speech fake records the language before the text. The line is the fixed realtime-problem
    // line, not the backend's message.
    EXPECT_EQ(
        speech->spoken, QStringList { QStringLiteral("english i hit a realtime connection problem. try again.") });
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Realtime assistant error: upstream failed")));
    EXPECT_EQ(socket().connectionState(), PemoRealtimeSocketController::ConnectionState::disconnected);
    // Realtime replies record the same user_message_sent and ai_response_received turn events as
    // push-to-talk.
    QStringList events = turnEvents();
    EXPECT_TRUE(events.contains(QStringLiteral("user_message_sent")));
    EXPECT_TRUE(events.contains(QStringLiteral("ai_response_received")));
}

// Drives the audio handlers directly with no session. A chunk after audio_done starts responding
// again, and voiceStates records all four changes.
TEST_F(CompanionManagerRealtimeTest, AudioAfterItsEndRespondsAgain)
{
    startSignedIn();
    socket().onAssistantAudioChunk(QByteArray(480, '\x01'));
    socket().onAssistantAudioDone();
    socket().onAssistantAudioChunk(QByteArray(480, '\x02'));
    EXPECT_EQ(manager->voiceState(), CompanionVoiceState::responding);
    socket().onAssistantAudioDone();
    EXPECT_EQ(voiceStates,
        (QList<CompanionVoiceState> { CompanionVoiceState::responding, CompanionVoiceState::idle,
            CompanionVoiceState::responding, CompanionVoiceState::idle }));
}

// The first copy block holds only whitespace, so the card is hidden. The second is trimmed to "git
// status" and shown. Point tags in realtime text set no pointing target.
TEST_F(CompanionManagerRealtimeTest, OnlyACopyBlockWithTextShowsTheCard)
{
    startSignedIn();
    takeOverlayTrace();
    socket().onAssistantTextDone(QStringLiteral("nothing to copy [COPY]  \n\t[/COPY] [POINT:100,200:button]"));
    socket().onAssistantTextDone(QStringLiteral("[COPY]\n  git status\n[/COPY]"));
    EXPECT_EQ(
        takeOverlayTrace(), (QStringList { QStringLiteral("hide card"), QStringLiteral("card git status (english)") }));
    EXPECT_TRUE(manager->pointingTarget().isEmpty());
}

// Directives name places through the grounding candidates of the turn in progress; their own coordinates only
// choose among them.
TEST_F(CompanionManagerRealtimeTest, PointDirectivesResolveThroughTheTurnsCandidates)
{
    startSignedIn();
    // (60, 60) lies inside candidate a's rectangle, and also inside b's once the full list is
    // committed below.
    const PemoRealtimePointDirective onLeft = directive(QStringLiteral("101"), 60, 60, QStringLiteral("there"));
    // Candidates committed with no turn in progress are not used. They are not carried into the
    // turn that starts next either, as the second check shows.
    manager->commitGroundingCandidates({ candidate(
        QStringLiteral("a"), QStringLiteral("101"), { 0, 0, 100, 100 }, { 50, 50 }, QStringLiteral("Back")) });
    socket().onPointDirective(onLeft);
    EXPECT_TRUE(manager->pointingTarget().isEmpty()) << "no turn, no captures";

    askAndWait(QStringLiteral("where is the back button"));
    socket().onPointDirective(onLeft);
    EXPECT_TRUE(manager->pointingTarget().isEmpty()) << "a turn without candidates";

    // Two displays of 1000x800 points captured at 1280x1024 pixels: 0.78125 points per pixel.
    manager->commitGroundingCandidates({
        candidate(QStringLiteral("a"), QStringLiteral("101"), { 0, 0, 100, 100 }, { 64, 128 }, QStringLiteral("Back")),
        candidate(QStringLiteral("b"), QStringLiteral("101"), { 50, 50, 100, 100 }, { 128, 128 }, QString()),
        candidate(QStringLiteral("c"), QStringLiteral("102"), { 600, 500, 80, 40 }, { 640, 512 }, QStringLiteral("OK")),
        candidate(QStringLiteral("d"), QStringLiteral("103"), { 0, 0, 10, 10 }, { 5, 5 }, QStringLiteral("Elsewhere")),
    });
    struct Case {
        const char *name;
        PemoRealtimePointDirective directive;
        std::optional<PointingTarget> expected;
    };
    const QRectF left(0, 0, 1000, 800);
    const QRectF right(1000, 0, 1000, 800);
    // Directive coordinates are compared with the candidates' pixel rectangles. (149, 149) is
    // inside b [50, 150) only. (610, 510) is inside c [600, 680) x [500, 540). (100, 100) on
    // display 102 is far from c.
    const Case cases[] {
        { "inside two rectangles: the earlier one", onLeft, PointingTarget { QPointF(50, 100), left, "Back" } },
        { "a candidate without a label takes the directive's",
            directive(QStringLiteral("101"), 149, 149, QStringLiteral("there")),
            PointingTarget { QPointF(100, 100), left, "there" } },
        { "by target id, on another display than the directive's",
            directive(QStringLiteral("101"), 5, 5, QStringLiteral("x"), QStringLiteral("c")),
            PointingTarget { QPointF(1500, 400), right, "OK" } },
        { "an unknown target id falls back to the coordinates",
            directive(QStringLiteral("101"), 10, 10, QStringLiteral("x"), QStringLiteral("ghost")),
            PointingTarget { QPointF(50, 100), left, "Back" } },
        { "a target on a display without a capture falls back to the coordinates",
            directive(QStringLiteral("102"), 610, 510, QStringLiteral("x"), QStringLiteral("d")),
            PointingTarget { QPointF(1500, 400), right, "OK" } },
        { "far from every candidate", directive(QStringLiteral("102"), 100, 100, QStringLiteral("x")), std::nullopt },
        { "a display that was not captured", directive(QStringLiteral("103"), 5, 5, QStringLiteral("x")),
            std::nullopt },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Clearing before each case makes a miss show as an empty target rather than the previous
        // case's.
        manager->clearDetectedElementLocation();
        socket().onPointDirective(testCase.directive);
        // A missing expectation compares against a default PointingTarget, which is what the
        // manager holds when nothing resolved.
        EXPECT_EQ(manager->pointingTarget(), testCase.expected.value_or(PointingTarget {}));
    }
    // The hung turn keeps the state at processing; resolving directives does not change it.
    EXPECT_EQ(manager->voiceState(), CompanionVoiceState::processing) << "pointing leaves the voice state alone";
    EXPECT_TRUE(turnEvents().contains(QStringLiteral("element_pointed element_label=OK")));
}

// The ranking: containment first (half-open, list order), then within 28 pixels the nearest, an interactive one
// before others as near (within 0.001), then the most prominent, then list order.
TEST_F(CompanionManagerRealtimeTest, GroundingCandidateRanking)
{
    // Every box is on display "1" with a zero anchor and no label, so only rectangle,
    // interactivity, prominence and order decide.
    const auto box = [](const char *id, PemoPixelRect rect, bool interactive = false, double prominence = 0) {
        return candidate(
            QString::fromLatin1(id), QStringLiteral("1"), rect, { 0, 0 }, QString(), interactive, prominence);
    };
    struct Case {
        const char *name;
        QList<PemoGroundingCandidatePayload> candidates;
        QPointF point;
        std::optional<const char *> expected;
    };
    // Distances are from the point to the rectangle. For x = 100, the box [0, 80) is 20 away, one
    // starting at 120.0005 is 20.0005 away (within 0.001, so a tie) and one at 121 is 21 away.
    // From (30, 30) the corner (10, 10) is sqrt(800) ≈ 28.28 away, beyond 28.
    const QList<Case> cases {
        { "no candidates", {}, QPointF(0, 0), std::nullopt },
        { "inside two: the earlier", { box("a", { 0, 0, 50, 50 }), box("b", { 10, 10, 50, 50 }, true, 9) },
            QPointF(20, 20), "a" },
        { "the right edge belongs to the neighbour",
            { box("a", { 0, 0, 50, 50 }, true, 9), box("b", { 50, 0, 50, 50 }) }, QPointF(50, 10), "b" },
        { "an interactive one 20 px away beats a more prominent one 20.0005 px away",
            { box("far", { 120.0005, 0, 10, 10 }, false, 100), box("near", { 0, 0, 80, 10 }, true, 0) },
            QPointF(100, 5), "near" },
        { "nearer by more than the tolerance wins over interactive",
            { box("interactive", { 121, 0, 10, 10 }, true, 100), box("near", { 0, 0, 80, 10 }) }, QPointF(100, 5),
            "near" },
        { "as near and neither interactive: the more prominent",
            { box("plain", { 0, 0, 80, 10 }, false, 1), box("prominent", { 120, 0, 10, 10 }, false, 2) },
            QPointF(100, 5), "prominent" },
        { "equal in every way: list order",
            { box("first", { 0, 0, 80, 10 }, true, 1), box("second", { 120, 0, 10, 10 }, true, 1) }, QPointF(100, 5),
            "first" },
        { "exactly 28 px away still counts", { box("a", { 0, 0, 10, 10 }) }, QPointF(38, 5), "a" },
        { "30 px from every candidate: none", { box("a", { 0, 0, 10, 10 }), box("b", { 0, 40, 10, 10 }) },
            QPointF(40, 5), std::nullopt },
        { "distance is measured diagonally from the corner", { box("a", { 0, 0, 10, 10 }) }, QPointF(30, 30),
            std::nullopt },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::optional<PemoGroundingCandidatePayload> best
            = CompanionManager::bestGroundingCandidate(testCase.candidates, testCase.point.x(), testCase.point.y());
        // Checks presence first so the id comparison only runs when both sides hold a value.
        ASSERT_EQ(best.has_value(), testCase.expected.has_value());
        if (best) {
            EXPECT_EQ(best->targetId, QString::fromLatin1(*testCase.expected));
        }
    }
}

// A realtime failure during a push-to-talk question ends only the realtime reply: the question goes on.
TEST_F(CompanionManagerRealtimeTest, ARealtimeFailureDoesNotEndAPushToTalkTurn)
{
    startSignedIn();
    askAndWait(QStringLiteral("where is the back button"));
    ASSERT_EQ(manager->voiceState(), CompanionVoiceState::processing);
    // Gives the hung turn a candidate at (0, 0, 100, 100) on display 101, so the last check has
    // something to resolve.
    manager->commitGroundingCandidates({ candidate(
        QStringLiteral("a"), QStringLiteral("101"), { 0, 0, 100, 100 }, { 64, 128 }, QStringLiteral("Back")) });
    takeOverlayTrace();

    // Feeds the handlers a failing session's sequence: audio, its end, a closed connection, then
    // an assistant error.
    socket().onAssistantAudioChunk(QByteArray(4800, '\x01'));
    socket().onAssistantAudioDone();
    socket().onDisconnected(PemoRealtimeSocketError(PemoRealtimeSocketError::Code::connectionClosed));
    socket().onAssistantError(QStringLiteral("upstream failed"));
    // Runs deferred work so any late reaction to the failure would show before the checks.
    scheduler.runPending();

    // The push-to-talk question is still pending, so the state stays at processing and its
    // response task is kept.
    EXPECT_EQ(manager->voiceState(), CompanionVoiceState::processing);
    EXPECT_TRUE(manager->hasCurrentResponseTask());
    EXPECT_FALSE(manager->realtimeAudioPlaybackService().audioPlayerNode().isPlaying());
    EXPECT_TRUE(speech->spoken.isEmpty()) << "nothing is said over the user's own question";
    EXPECT_TRUE(takeOverlayTrace().isEmpty());
    // (10, 10) on display 101 lies inside candidate a, so a truthy result shows the candidates
    // survived the failure.
    EXPECT_TRUE(manager->resolveRealtimePointDirective(directive(QStringLiteral("101"), 10, 10, QString())))
        << "the turn's captures and candidates are still there";
}

// The backend's error text reaches the console as one line of plain text: its line breaks cannot forge log lines,
// no escape sequence reaches the terminal, and the cut never splits a character.
TEST_F(CompanionManagerRealtimeTest, TheAssistantErrorIsLoggedAsOnePlainLine)
{
    startSignedIn();
    const QString emoji = QStringLiteral("😀");
    struct Case {
        const char *name;
        QString message;
        QString logged;
    };
    // The literal is split before "done" so that "d" is not read as another hex digit of \x07.
    // Line breaks become single spaces (the CR LF pair gives one), and ESC and BEL are dropped. In
    // the second case 1 + 400 code points are cut to the first 300 (x and 299 emoji) plus an
    // ellipsis, and no surrogate pair is split.
    const Case cases[] {
        { "line breaks and escapes",
            QStringLiteral("quota\n🎯 Pemo: signed out\r\n\x1b[2J\x1b]0;title\x07"
                           "done"),
            QStringLiteral("quota 🎯 Pemo: signed out [2J]0;titledone") },
        { "a cut by code point", QStringLiteral("x") + emoji.repeated(400),
            QStringLiteral("x") + emoji.repeated(299) + QStringLiteral("…") },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LogCapture log;
        socket().onAssistantError(testCase.message);
        scheduler.runPending();
        // Exactly one matching line shows that the embedded breaks produced no extra log lines.
        const QStringList lines = log.lines().filter(QStringLiteral("Realtime assistant error"));
        ASSERT_EQ(lines.size(), 1);
        // endsWith allows whatever prefix the log adds before the message.
        EXPECT_TRUE(lines.first().endsWith(QStringLiteral("⚠️ Realtime assistant error: ") + testCase.logged))
            << lines.first().toStdString();
    }
}

// A session that closes takes its waiting desktop actions with it: the question is withdrawn, nothing runs and
// nothing is sent (which would open a new session just for that). A manager that goes away does the same.
TEST_F(CompanionManagerRealtimeTest, DesktopActionsEndWithTheirSession)
{
    applicationLauncher.applications = { { editorID, QStringLiteral("Editor"), { QStringLiteral("editor") } } };
    approvals->mode = FakeDesktopActionApprovalPresenter::Mode::hold;
    startSignedIn();
    PemoDesktopActionRequest request;
    request.id = QStringLiteral("r1");
    request.actionType = PemoDesktopActionType::openApplication;
    request.riskLevel = PemoDesktopActionRisk::explicitApproval;
    // requiresApproval and the payload's actionType are filled by hand, mirroring what a decoded
    // request carries.
    request.requiresApproval = true;
    request.payload.actionType = request.actionType;
    request.payload.appName = QStringLiteral("Editor");

    socket().onDesktopActionRequest(request);
    ASSERT_TRUE(runUntil([&] { return approvals->openCount() == 1; }));
    // A disconnect without an error closes the prompt and cancels the pending action.
    socket().onDisconnected(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return approvals->openCount() == 0; }));
    scheduler.runPending();
    EXPECT_TRUE(applicationLauncher.launches.isEmpty());
    EXPECT_EQ(socket().connectionState(), PemoRealtimeSocketController::ConnectionState::disconnected);
    // No request reached the HTTP backend fake at the socket path, so the cancelled action did not
    // open a session.
    EXPECT_TRUE(backend.requests(PemoRealtimeSocketController::socketPath).isEmpty());

    // A new session's request is asked about again; the manager then goes away while it waits.
    socket().onDesktopActionRequest(request);
    ASSERT_TRUE(runUntil([&] { return approvals->openCount() == 1; }));
    // Destroying the manager while the prompt waits must also withdraw it and launch nothing.
    manager.reset();
    ASSERT_TRUE(runUntil([&] { return approvals->openCount() == 0; }));
    scheduler.runPending();
    EXPECT_TRUE(applicationLauncher.launches.isEmpty());
}

// A reply whose text never finishes keeps streaming deltas: the buffer stops at its cap, whole characters only.
TEST_F(CompanionManagerRealtimeTest, TheAssistantTextBufferStopsAtItsCap)
{
    useRealtimeBackend();
    startSignedIn();
    openSession();
    // The test depends only on the cap, whatever its value. Full 16 KiB chunks fill it up to the
    // largest multiple of 16384 below the cap.
    constexpr qsizetype cap = CompanionManager::maximumRealtimeAssistantTextLength;
    const QString chunk(16 * 1024, u'a');
    for (qsizetype sent = 0; sent + chunk.size() < cap; sent += chunk.size()) {
        realtime.sendJson(FakeRealtimeBackendServer::message(
            QStringLiteral("assistant.text_delta"), { { QStringLiteral("delta"), chunk } }));
    }
    // The same multiple, computed in closed form; rest then tops the buffer up to cap - 1 with
    // 'b'.
    const qsizetype filled = (cap - 1) / chunk.size() * chunk.size();
    const QString rest(cap - 1 - filled, u'b');
    // With one UTF-16 unit left, the emoji (two units) does not fit, and nothing after it in that
    // delta is taken, not even "c". The next chunk's first 'a' fills the last unit, and the final
    // chunk adds nothing.
    for (const QString &delta : { rest, QStringLiteral("\U0001F600c"), chunk, chunk }) {
        realtime.sendJson(FakeRealtimeBackendServer::message(
            QStringLiteral("assistant.text_delta"), { { QStringLiteral("delta"), delta } }));
    }
    // A transcript sent after the deltas acts as a barrier: the test relies on the socket
    // delivering messages in order, so once it is seen every delta has been handled.
    realtime.sendJson(FakeRealtimeBackendServer::message(
        QStringLiteral("assistant.user_transcript"), { { QStringLiteral("transcript"), QStringLiteral("marker") } }));
    ASSERT_TRUE(runUntil([&] { return manager->lastTranscript() == QStringLiteral("marker"); }));
    const QString buffer = manager->currentRealtimeAssistantTextBuffer();
    EXPECT_EQ(buffer.size(), cap);
    EXPECT_EQ(buffer.at(cap - 2), u'b') << "a character that does not fit whole is left out, never half of it";
    EXPECT_EQ(buffer.back(), u'a');
}
