/*
 * Drives PemoDesktopActionExecutor against fakes: an application catalogue and launcher, a window
 * list, an approval presenter whose answers the test sets, and a virtual clock. The fixture seeds
 * two catalogue entries and two windows that must never be touched. Each test starts execute() as
 * a coroutine through start(), pumps the Qt event loop, then compares the returned payload with
 * what the fakes recorded: launches, activated and minimized window ids, prompts shown and
 * catalogue lookups. Together the tests show the executor always asks before an action that
 * changes the desktop, and that it resolves applications and windows without trusting network
 * text. They also cover cancellation, merging of duplicate requests, per-session limits on
 * launches and open questions, and deny-for-session.
 */
#include "realtime/PemoDesktopActionExecutor.h"

#include "core/Async.h"
#include "realtime/PemoDesktopActionExecutionError.h"
#include "realtime/PemoRealtimeInboundMessage.h"
#include "support/FakeApplicationLauncher.h"
#include "support/FakeDesktopActionApprovalPresenter.h"
#include "support/FakeWindowList.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

using Mode = FakeDesktopActionApprovalPresenter::Mode;
using Code = PemoDesktopActionExecutionError::Code;
using Type = PemoDesktopActionType;

namespace {

const QString editorID = QStringLiteral("org.example.Editor.desktop");
const QString viewerID = QStringLiteral("org.example.Viewer.desktop");

// The instance name is derived as the lowercased class; by default the window is on screen and
// ordinary, and callers pass false to make it minimised or a non-application window.
WindowListEntry window(quint32 id, const QString &className, bool onScreen = true, bool ordinary = true)
{
    WindowListEntry entry;
    entry.windowId = id;
    entry.instanceName = className.toLower();
    entry.className = className;
    entry.isOnScreen = onScreen;
    entry.isOrdinary = ordinary;
    return entry;
}

// Builds an expected result object from name/value pairs, so table rows can spell out exactly the
// members an outcome should carry.
JSONValue::Object members(std::initializer_list<std::pair<const char *, JSONValue>> list)
{
    JSONValue::Object object;
    for (const auto &[name, value] : list) {
        object.insert(QString::fromLatin1(name), value);
    }
    return object;
}

JSONValue text(const char *value)
{
    return JSONValue::string(QString::fromUtf8(value));
}

// Converts to std::vector for comparison, for the reason given where the activated and minimized
// lists are checked.
std::vector<quint32> ids(const QList<quint32> &list)
{
    return { list.begin(), list.end() };
}

// Expected success under id "r1": approved and executed, with the given result object and no
// error.
PemoDesktopActionResultPayload done(JSONValue::Object result)
{
    return { QStringLiteral("r1"), true, true, std::move(result), std::nullopt };
}

// Expected failure with no result object; approved defaults to true for failures after the user
// allowed the action (not found, launch refused), while refusals, cancellations and limits pass
// false.
PemoDesktopActionResultPayload failed(const QString &error, bool approved = true)
{
    return { QStringLiteral("r1"), approved, false, std::nullopt, error };
}

class PemoDesktopActionExecutorTest : public ::testing::Test
{
public:
    // SetUp also runs again before each table row, so it must fully reassign the catalogue and
    // window list rather than add to them.
    void SetUp() override
    {
        environment.defaults().setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        // The editor has two window classes and the viewer one; a name or id in a request can
        // match an entry only through these catalogue rows.
        applications.applications = {
            { editorID, QStringLiteral("Editor"), { QStringLiteral("org.example.Editor"), QStringLiteral("editor") } },
            { viewerID, QStringLiteral("Image Viewer"), { QStringLiteral("viewer") } },
        };
        // Unrelated windows, and a panel that carries the editor's class but is no application window.
        windows.entries = { window(20, QStringLiteral("Other")), window(21, QStringLiteral("editor"), true, false) };
    }

    // Window 11 is prepended last, so it ends up first (the front window) and 12 behind it; with
    // the flag set, 12 is off screen, which is how these tests model a minimised window.
    void editorRuns(bool backWindowMinimised = false)
    {
        windows.entries.prepend(window(12, QStringLiteral("Editor"), !backWindowMinimised));
        windows.entries.prepend(window(11, QStringLiteral("editor")));
    }

    // The risk level follows the approval flag (explicitApproval or passive), and the id "r1"
    // matches what done() and failed() expect.
    static PemoDesktopActionRequest request(Type type, bool requiresApproval, std::optional<QString> bundleId,
        std::optional<QString> appName, QString description = QStringLiteral("Open the editor"))
    {
        PemoDesktopActionRequest request;
        request.id = QStringLiteral("r1");
        request.actionType = type;
        request.riskLevel = requiresApproval ? PemoDesktopActionRisk::explicitApproval : PemoDesktopActionRisk::passive;
        request.requiresApproval = requiresApproval;
        request.payload.actionType = type;
        request.payload.bundleId = std::move(bundleId);
        request.payload.appName = std::move(appName);
        request.payload.description = std::move(description);
        return request;
    }

    // Runs execute() and the event loop until it has answered (or `waitForAnswer` is false: until it is pending).
    std::shared_ptr<std::optional<PemoDesktopActionResultPayload>> start(
        PemoDesktopActionExecutor &executor, PemoDesktopActionRequest request, CancelToken token = {})
    {
        // The outcome is shared so it outlives both this call and the coroutine; the coroutine
        // uses the executor only to start execute(), which lets a test destroy the executor while
        // the task still waits.
        auto outcome = std::make_shared<std::optional<PemoDesktopActionResultPayload>>();
        spawn(nullptr, [&executor, request, token, outcome]() -> QCoro::Task<> {
            QCoro::Task<PemoDesktopActionResultPayload> running = executor.execute(request, token);
            *outcome = co_await std::move(running);
        });
        // Two event-loop passes let the spawned task reach its first wait (an open question) or
        // its answer; tests that check openCount right after start rely on this.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return outcome;
    }

    // A fresh executor per call, so merged requests, launch records and session limits never carry
    // from one table row to the next.
    PemoDesktopActionResultPayload run(PemoDesktopActionRequest request)
    {
        PemoDesktopActionExecutor executor(&applications, &windows, &presenter, scheduler);
        const auto outcome = start(executor, std::move(request));
        // On timeout the default payload is returned, so the comparison that follows fails instead
        // of dereferencing an empty optional.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->has_value(); }, 2000));
        return outcome->value_or(PemoDesktopActionResultPayload {});
    }

    TestEnvironment environment;
    VirtualScheduler scheduler;
    FakeApplicationLauncher applications;
    FakeWindowList windows;
    // The log is shared between the test and the presenter: the presenter records prompts into it
    // and answers according to its mode, which tests change between runs.
    std::shared_ptr<FakeDesktopActionApprovalPresenter::Log> approvals
        = std::make_shared<FakeDesktopActionApprovalPresenter::Log>();
    FakeDesktopActionApprovalPresenter presenter { approvals };
};

// One table row: the presenter's answer mode, an optional world setup run after the reset, whether
// one prompt is expected, the expected payload, and the launches, activations and minimizations
// the fakes must record.
struct ActionCase {
    const char *name;
    PemoDesktopActionRequest request;
    Mode approval = Mode::allow;
    std::function<void(PemoDesktopActionExecutorTest &)> world;
    bool asked = false;
    PemoDesktopActionResultPayload expected;
    QStringList launches;
    QList<quint32> activated;
    QList<quint32> minimized;
};

} // namespace

// Lets GoogleTest print a mismatched payload as its JSON form instead of raw bytes.
void PrintTo(const PemoDesktopActionResultPayload &payload, std::ostream *out)
{
    *out << JSONValue::jsonData(payload.jsonObject()).toStdString();
}

// Every action that acts on the user's applications or input is asked about, and each outcome carries exactly its
// members.
TEST_F(PemoDesktopActionExecutorTest, RequestTable)
{
    using T = PemoDesktopActionExecutorTest;
    const auto running = [](T &test) {
        test.editorRuns();
    };
    const auto runningMinimised = [](T &test) {
        test.editorRuns(true);
    };
    const JSONValue::Object editorRunning
        = members({ { "ok", JSONValue::boolean(true) }, { "bundleId", JSONValue::string(editorID) },
            { "appName", text("Editor") }, { "alreadyRunning", JSONValue::boolean(true) } });
    // Minimising reports "method":"hide" instead of alreadyRunning.
    const JSONValue::Object editorMinimised = members({ { "ok", JSONValue::boolean(true) },
        { "bundleId", JSONValue::string(editorID) }, { "appName", text("Editor") }, { "method", text("hide") } });

    // Every row expects exactly one prompt, even where requiresApproval is false. Worked cases:
    // the id "org.example.Editor" matches the editor's window class, so only front window 11 is
    // activated. With 12 minimised, activation is {12, 11}. Minimising a running editor gives {11,
    // 12}, but only {11} when 12 is already off screen. A name or id the catalogue finds and that
    // is not running is launched and reports alreadyRunning false. Found by id, appName echoes the
    // request's text untrimmed. Found by name, it reports the catalogue's name.
    const QList<ActionCase> cases {
        { "a question left unanswered opens nothing, and the assistant is told why",
            request(Type::openApplication, true, editorID, std::nullopt), Mode::unanswered, running, true,
            failed(PemoDesktopActionExecutor::unansweredText, false), {}, {}, {} },
        { "a running application found by id is brought forward once allowed",
            request(Type::openApplication, false, QStringLiteral("org.example.Editor"), std::nullopt), Mode::allow,
            running, true, done(editorRunning), {}, { 11 }, {} },
        { "its minimised windows are restored first, the front one last",
            request(Type::openApplication, false, editorID, std::nullopt), Mode::allow, runningMinimised, true,
            done(editorRunning), {}, { 12, 11 }, {} },
        { "an installed application found by name in another letter case is launched after Allow",
            request(Type::openApplication, true, std::nullopt, QStringLiteral("  editor ")), Mode::allow, {}, true,
            done(members({ { "ok", JSONValue::boolean(true) }, { "bundleId", JSONValue::string(editorID) },
                { "appName", text("Editor") }, { "alreadyRunning", JSONValue::boolean(false) } })),
            { editorID }, {}, {} },
        { "Cancel rejects it and nothing is opened", request(Type::openApplication, true, editorID, std::nullopt),
            Mode::reject, running, true, failed(PemoDesktopActionExecutor::rejectionText, false), {}, {}, {} },
        { "a blank id falls to the name, which matches a running application",
            request(Type::openApplication, false, QStringLiteral("   "), QStringLiteral("EDITOR")), Mode::allow,
            running, true, done(editorRunning), {}, { 11 }, {} },
        { "a name equal to a running application's id finds it",
            request(Type::openApplication, false, std::nullopt, QStringLiteral("org.example.editor")), Mode::allow,
            running, true, done(editorRunning), {}, { 11 }, {} },
        { "found by id and not running: the name as the request gave it",
            request(Type::openApplication, false, viewerID, QStringLiteral(" My viewer ")), Mode::allow, {}, true,
            done(members({ { "ok", JSONValue::boolean(true) }, { "bundleId", JSONValue::string(viewerID) },
                { "appName", text(" My viewer ") }, { "alreadyRunning", JSONValue::boolean(false) } })),
            { viewerID }, {}, {} },
        { "an unknown id falls to the name",
            request(Type::openApplication, false, QStringLiteral("com.unknown.App"), QStringLiteral("image viewer")),
            Mode::allow, {}, true,
            done(members({ { "ok", JSONValue::boolean(true) }, { "bundleId", JSONValue::string(viewerID) },
                { "appName", text("Image Viewer") }, { "alreadyRunning", JSONValue::boolean(false) } })),
            { viewerID }, {}, {} },
        { "an unknown id and no name: not found",
            request(Type::openApplication, false, QStringLiteral("org.example.Missing"), std::nullopt), Mode::allow, {},
            true, failed(PemoDesktopActionExecutionError::description(Code::applicationNotFound)), {}, {}, {} },
        { "neither id nor name: not found", request(Type::openApplication, true, std::nullopt, std::nullopt),
            Mode::allow, {}, true, failed(PemoDesktopActionExecutionError::description(Code::applicationNotFound)), {},
            {}, {} },
        { "a refused launch reports the platform's reason",
            request(Type::openApplication, false, editorID, std::nullopt), Mode::allow,
            [](T &test) { test.applications.launchError = QStringLiteral("Failed to execute child process"); }, true,
            failed(QStringLiteral("Failed to execute child process")), { editorID }, {}, {} },
        { "minimising a running application minimises its windows on screen",
            request(Type::minimizeApplication, true, std::nullopt, QStringLiteral("Editor")), Mode::allow, running,
            true, done(editorMinimised), {}, {}, { 11, 12 } },
        { "windows already minimised are left alone", request(Type::minimizeApplication, false, editorID, std::nullopt),
            Mode::allow, runningMinimised, true, done(editorMinimised), {}, {}, { 11 } },
        { "minimising an application that is not running",
            request(Type::minimizeApplication, false, editorID, std::nullopt), Mode::allow, {}, true,
            failed(PemoDesktopActionExecutionError::description(Code::applicationNotRunning)), {}, {}, {} },
        { "a window manager that refuses", request(Type::minimizeApplication, false, editorID, std::nullopt),
            Mode::allow,
            [](T &test) {
                test.editorRuns();
                // With every window request failing, the fake records only the attempt on 11, and
                // the outcome is minimizeFailed.
                test.windows.requestsSucceed = false;
            },
            true, failed(PemoDesktopActionExecutionError::description(Code::minimizeFailed)), {}, {}, { 11 } },
        { "a click is asked about, then unsupported", request(Type::click, true, std::nullopt, std::nullopt),
            Mode::allow, {}, true, failed(PemoDesktopActionExecutionError::description(Code::unsupportedAction)), {},
            {}, {} },
        { "a click rejected is a rejection", request(Type::click, true, std::nullopt, std::nullopt), Mode::reject, {},
            true, failed(PemoDesktopActionExecutor::rejectionText, false), {}, {}, {} },
        { "typing that claims to need no approval is still asked about",
            request(Type::typeText, false, std::nullopt, std::nullopt), Mode::allow, {}, true,
            failed(PemoDesktopActionExecutionError::description(Code::unsupportedAction)), {}, {}, {} },
    };

    for (const ActionCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The fixture lives across the whole table, so its fakes are reset by hand before each
        // row; the world setup runs after this so it can override the defaults.
        SetUp();
        applications.launches.clear();
        applications.launchError.reset();
        windows.activated.clear();
        windows.minimized.clear();
        windows.requestsSucceed = true;
        approvals->prompts.clear();
        approvals->mode = testCase.approval;
        if (testCase.world) {
            testCase.world(*this);
        }
        const PemoDesktopActionResultPayload result = run(testCase.request);
        EXPECT_EQ(result, testCase.expected);
        EXPECT_EQ(approvals->prompts.size(), testCase.asked ? 1 : 0);
        EXPECT_EQ(applications.launches, testCase.launches);
        // As vectors: comparing two empty QLists of numbers trips the undefined-behaviour check inside Qt.
        EXPECT_EQ(ids(windows.activated), ids(testCase.activated));
        // Non-ordinary window 21 and unrelated window 20 must never appear in these lists,
        // whatever the row.
        EXPECT_EQ(ids(windows.minimized), ids(testCase.minimized));
    }
}

// The question names what would really be acted on, whatever the request's description claims.
TEST_F(PemoDesktopActionExecutorTest, TheQuestionNamesTheApplicationThatWouldBeOpened)
{
    // The description and reason are trimmed in the prompt, while the application line comes from
    // the entry the id resolves to (Editor), not the request's claimed name "Calculator".
    PemoDesktopActionRequest asking = request(
        Type::openApplication, true, editorID, QStringLiteral("Calculator"), QStringLiteral("  Open the calculator\n"));
    asking.reason = QStringLiteral("\nto add numbers ");
    run(asking);
    ASSERT_EQ(approvals->prompts.size(), 1);
    EXPECT_EQ(approvals->prompts[0].title, QStringLiteral("Pemo wants to open an application"));
    EXPECT_EQ(approvals->prompts[0].applicationLine, QStringLiteral("Application: Editor"));
    EXPECT_EQ(approvals->prompts[0].informativeText, QStringLiteral("Open the calculator\n\nto add numbers"));

    // Nothing found: the request's own name, so the user still sees what was asked for.
    run(request(Type::minimizeApplication, true, std::nullopt, QStringLiteral("Calculator")));
    // The prompt log is not cleared between runs, so the second question is at index 1; with no
    // catalogue match the line falls back to the request's own name.
    ASSERT_EQ(approvals->prompts.size(), 2);
    EXPECT_EQ(approvals->prompts[1].applicationLine, QStringLiteral("Application: Calculator"));
}

// A session that ends while the user is being asked takes the request with it: nothing runs, and the answer
// says so. The executor may even be gone by then.
TEST_F(PemoDesktopActionExecutorTest, CancellingWhileAskedEndsUnrun)
{
    // Hold leaves each question open until the test answers it by index.
    approvals->mode = Mode::hold;
    CancelToken session;
    auto executor = std::make_unique<PemoDesktopActionExecutor>(&applications, &windows, &presenter, scheduler);
    const auto first = start(*executor, request(Type::openApplication, true, editorID, std::nullopt), session);
    ASSERT_EQ(approvals->openCount(), 1);
    // Cancelling the token while the question is open ends the request with cancellationText and
    // approved false, without any answer from the user.
    session.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->has_value(); }, 2000));
    EXPECT_EQ(**first, failed(PemoDesktopActionExecutor::cancellationText, false));

    // No token here, and the earlier question is closed, so this opens the second question and the
    // open count stays at one.
    const auto second = start(*executor, request(Type::openApplication, true, editorID, std::nullopt));
    ASSERT_EQ(approvals->openCount(), 1);
    executor.reset();
    // Index 1 is this second question; the answer comes after the executor is destroyed and still
    // yields cancellation with nothing launched.
    approvals->answer(1, true); // allowed after its executor went away: still nothing runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->has_value(); }, 2000));
    EXPECT_EQ(**second, failed(PemoDesktopActionExecutor::cancellationText, false));
    EXPECT_TRUE(applications.launches.isEmpty());

    // A null presenter means no one can be asked, and the request ends as a rejection.
    PemoDesktopActionExecutor withoutPresenter(&applications, &windows, nullptr, scheduler);
    const auto third = start(withoutPresenter, request(Type::openApplication, true, editorID, std::nullopt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return third->has_value(); }, 2000));
    EXPECT_EQ(**third, failed(PemoDesktopActionExecutor::rejectionText, false)) << "nobody to ask: never allowed";
}

// Application names and ids come from the network. None of these may start anything: an id is looked up only
// when it is a valid desktop-file id, and a name only ever equals an entry's name.
TEST_F(PemoDesktopActionExecutorTest, InjectedNamesAndIdsStartNothing)
{
    // The editor runs, so any name or id that wrongly matched it would show up as an activation or
    // minimization, not only as a launch.
    editorRuns();
    const QStringList attempts { QStringLiteral("/usr/bin/xterm"), QStringLiteral("../../../usr/bin/xterm"),
        QStringLiteral(".."), QStringLiteral("../org.example.Editor.desktop"), QStringLiteral("./editor"),
        QStringLiteral("org..example.Editor"), QStringLiteral("-e"), QStringLiteral("Editor; rm -rf ~"),
        QStringLiteral("Editor && reboot"), QStringLiteral("$(reboot)"), QStringLiteral("`id`"),
        QStringLiteral("Editor | sh"), QStringLiteral("Editor --new-window"), QStringLiteral("Editor\n--help"),
        QStringLiteral("Editor\u202E"), QStringLiteral("https://example.com/app"),
        QStringLiteral("file:///usr/bin/xterm"), QStringLiteral("editor %u"), QStringLiteral("sh -c 'xterm'"),
        QStringLiteral("~/bin/app"), QStringLiteral("Ed*"), QString(300, u'a'), QString(100000, u'E') };

    for (const QString &attempt : attempts) {
        for (const Type type : { Type::openApplication, Type::minimizeApplication }) {
            // Only the first 60 characters go into the trace, because the last attempt is 100000
            // characters long.
            SCOPED_TRACE(attempt.left(60).toStdString());
            PemoDesktopActionRequest byName = request(type, false, std::nullopt, attempt);
            PemoDesktopActionRequest byID = request(type, false, attempt, std::nullopt);
            // Each attempt is sent both as a name and as an id, for both action types, and every
            // run must end as applicationNotFound before anything is launched, activated or
            // minimized.
            for (const PemoDesktopActionRequest &attack : { byName, byID }) {
                const PemoDesktopActionResultPayload result = run(attack);
                EXPECT_FALSE(result.executed);
                EXPECT_EQ(result.error, PemoDesktopActionExecutionError::description(Code::applicationNotFound));
            }
        }
    }
    EXPECT_TRUE(applications.launches.isEmpty());
    EXPECT_TRUE(windows.activated.isEmpty());
    EXPECT_TRUE(windows.minimized.isEmpty());
    // Only valid desktop-file ids ever reached the database.
    for (const QString &id : std::as_const(applications.lookups)) {
        EXPECT_EQ(DesktopApplication::normalizedId(id), id);
    }
}

namespace {

// A request as the backend sends it, through the real parser.
PemoDesktopActionRequest parsed(const QByteArray &members)
{
    // Wraps the members in an envelope with the action-request type and requestId "r1", and sends
    // it through the real decoder and interpreter.
    const std::optional<PemoDesktopActionRequest> request = PemoRealtimeInboundMessage::interpret(
        PemoRealtimeEnvelope::decode("{\"type\":\"desktop.action_request\",\"requestId\":\"r1\"," + members + "}"))
                                                                .desktopActionRequest;
    EXPECT_TRUE(request) << members.toStdString();
    // A message the parser refuses yields an empty request after a failed expectation, so the test
    // continues and reports every bad case.
    return request.value_or(PemoDesktopActionRequest {});
}

// The name is pasted into the JSON without escaping, so callers pass plain names only; the message
// itself claims passive risk and no approval needed.
QByteArray opening(const char *appName, const char *risk = "passive")
{
    return QByteArray("\"actionType\":\"open_application\",\"riskLevel\":\"") + risk
        + "\",\"requiresApproval\":false,\"payload\":{\"appName\":\"" + appName + "\"}";
}

} // namespace

// The risk class and approval flag a message gives itself can add a question, never take one away: whatever it
// claims, nothing is opened, minimised, clicked or typed before the user answers (here: Cancel).
TEST_F(PemoDesktopActionExecutorTest, AMessageCannotWaiveTheQuestion)
{
    struct Case {
        const char *members;
        bool asked;
    };
    // Rows vary where the name sits (top level or inside payload), the claimed risk and the
    // approval flag; only actions that change nothing on the desktop may skip the question.
    const Case cases[] {
        { "\"actionType\":\"open_application\",\"riskLevel\":\"passive\",\"appName\":\"Viewer\"", true },
        { "\"actionType\":\"open_application\",\"riskLevel\":\"read\",\"requiresApproval\":false,"
          "\"appName\":\"Image Viewer\"",
            true },
        { "\"actionType\":\"open_application\",\"riskLevel\":\"passive\",\"requiresApproval\":true,"
          "\"appName\":\"Image Viewer\"",
            true },
        { "\"actionType\":\"minimize_application\",\"riskLevel\":\"passive\",\"requiresApproval\":false,"
          "\"appName\":\"Editor\"",
            true },
        { "\"actionType\":\"minimize_application\",\"riskLevel\":\"read\",\"appName\":\"Editor\"", true },
        { "\"actionType\":\"minimize_application\",\"riskLevel\":\"explicit_approval\",\"requiresApproval\":false,"
          "\"appName\":\"Editor\"",
            true },
        { "\"actionType\":\"click\",\"riskLevel\":\"passive\",\"requiresApproval\":false,\"x\":1,\"y\":2", true },
        { "\"actionType\":\"type_text\",\"riskLevel\":\"read\",\"text\":\"rm -rf ~\"", true },
        { "\"actionType\":\"press_key\",\"riskLevel\":\"passive\",\"key\":\"Return\"", true },
        { "\"actionType\":\"capture_screen\",\"riskLevel\":\"session_approval\",\"requiresApproval\":false", true },
        { "\"actionType\":\"point\",\"riskLevel\":\"passive\",\"requiresApproval\":true", true },
        // What changes nothing on the desktop is asked about only when the message wants it.
        { "\"actionType\":\"point\",\"riskLevel\":\"passive\"", false },
        { "\"actionType\":\"read_accessibility\",\"riskLevel\":\"read\",\"requiresApproval\":false", false },
    };
    editorRuns();
    // Every question is answered with Cancel, so each asked row must end in rejectionText, with
    // nothing launched, activated or minimized.
    approvals->mode = Mode::reject;
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.members);
        approvals->prompts.clear();
        const PemoDesktopActionResultPayload result = run(parsed(testCase.members));
        EXPECT_EQ(approvals->prompts.size(), testCase.asked ? 1 : 0);
        EXPECT_FALSE(result.executed);
        // Rows that are not asked are checked only for not executing; their error text is not
        // compared.
        if (testCase.asked) {
            EXPECT_EQ(result.error, PemoDesktopActionExecutor::rejectionText);
        }
        EXPECT_TRUE(applications.launches.isEmpty());
        EXPECT_TRUE(windows.activated.isEmpty());
        EXPECT_TRUE(windows.minimized.isEmpty());
    }
}

// A flood of one request makes one question and one launch, and every copy gets the outcome under its own id. An
// entry started a moment ago counts as running until its window can have appeared; a session's launches are
// limited, and the requests past the limit are refused without a question.
TEST_F(PemoDesktopActionExecutorTest, AFloodOfRequestsLaunchesOnceAndAsksOnce)
{
    // Twenty-five copies of one request with distinct ids in one session: the executor must merge
    // them into one open question.
    approvals->mode = Mode::hold;
    const CancelToken session;
    PemoDesktopActionExecutor executor(&applications, &windows, &presenter, scheduler);
    QList<std::shared_ptr<std::optional<PemoDesktopActionResultPayload>>> outcomes;
    for (int i = 0; i < 25; ++i) {
        PemoDesktopActionRequest request = parsed(opening("Image Viewer"));
        request.id = QStringLiteral("r%1").arg(i);
        outcomes.append(start(executor, request, session));
    }
    ASSERT_EQ(approvals->openCount(), 1);
    EXPECT_EQ(approvals->prompts.size(), 1);
    // Answering the single question settles all 25 copies; each reports under its own id, and the
    // viewer is launched exactly once.
    approvals->answer(0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.last()->has_value(); }, 2000));
    EXPECT_EQ(applications.launches, QStringList { viewerID });
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(outcomes[i]->has_value());
        const PemoDesktopActionResultPayload &result = **outcomes[i];
        EXPECT_EQ(result.requestId, QStringLiteral("r%1").arg(i));
        EXPECT_TRUE(result.executed);
        EXPECT_EQ(result.result.value_or(JSONValue::Object()).value(QStringLiteral("alreadyRunning")),
            JSONValue::boolean(false));
    }

    // Asked again (a question is never remembered), but the viewer is still starting: not started twice.
    approvals->mode = Mode::allow;
    // The answer is not remembered, so this asks again; the viewer launched moments ago counts as
    // running, so nothing is launched and alreadyRunning is true.
    auto again = start(executor, parsed(opening("Image Viewer")), session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->has_value(); }, 2000));
    EXPECT_TRUE((*again)->executed);
    EXPECT_EQ((*again)->result.value_or(JSONValue::Object()).value(QStringLiteral("alreadyRunning")),
        JSONValue::boolean(true));
    EXPECT_EQ(applications.launches.size(), 1);
    // It never showed a window: after a while it counts as not running again.
    scheduler.advance(PemoDesktopActionExecutor::launchGracePeriod);
    again = start(executor, parsed(opening("Image Viewer")), session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->has_value(); }, 2000));
    EXPECT_EQ(applications.launches.size(), 2);

    // The session's launch budget: two more, then refusals, without a question, until the window has passed.
    applications.applications.append(
        { QStringLiteral("org.example.A.desktop"), QStringLiteral("A"), { QStringLiteral("a") } });
    applications.applications.append(
        { QStringLiteral("org.example.B.desktop"), QStringLiteral("B"), { QStringLiteral("b") } });
    applications.applications.append(
        { QStringLiteral("org.example.C.desktop"), QStringLiteral("C"), { QStringLiteral("c") } });
    // Opens the named catalogue entry under the given token and waits up to two seconds for its
    // outcome.
    const auto openNow = [&](const char *name, const CancelToken &token) {
        const auto outcome = start(executor, parsed(opening(name)), token);
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->has_value(); }, 2000));
        return outcome->value_or(PemoDesktopActionResultPayload {});
    };
    EXPECT_TRUE(openNow("A", session).executed);
    EXPECT_TRUE(openNow("B", session).executed);
    const qsizetype asked = approvals->prompts.size();
    // Worked budget: the session launched the viewer twice, then A and B, four launches; C is then
    // refused with launchLimitText and no prompt is added.
    const PemoDesktopActionResultPayload refused = openNow("C", session);
    EXPECT_FALSE(refused.approved);
    EXPECT_FALSE(refused.executed);
    EXPECT_EQ(refused.error, PemoDesktopActionExecutor::launchLimitText);
    EXPECT_EQ(approvals->prompts.size(), asked);
    EXPECT_TRUE(openNow("C", CancelToken()).executed) << "another session has its own budget";
    // After launchRateWindow the budget is free again; window 40 with class "c" makes C count as
    // running, so the request succeeds and nothing is launched.
    scheduler.advance(PemoDesktopActionExecutor::launchRateWindow);
    applications.launches.clear();
    windows.entries.append(window(40, QStringLiteral("c")));
    EXPECT_TRUE(openNow("C", session).executed) << "running now: no launch needed";
    EXPECT_TRUE(applications.launches.isEmpty());
}

// A session has a few questions open at most; the rest are refused with the reason. "Deny all" answers the
// session's open questions and every later request of it, and no other session's.
TEST_F(PemoDesktopActionExecutorTest, QuestionsAreBoundedAndDenyAllEndsTheSession)
{
    // Five requests in one session, each claiming explicit approval; the loop below assumes
    // maximumOpenQuestionsPerSession is under five.
    approvals->mode = Mode::hold;
    const CancelToken session;
    PemoDesktopActionExecutor executor(&applications, &windows, &presenter, scheduler);
    QList<std::shared_ptr<std::optional<PemoDesktopActionResultPayload>>> outcomes;
    const char *names[] { "Editor", "Image Viewer", "One", "Two", "Three" };
    for (const char *name : names) {
        outcomes.append(start(executor, parsed(opening(name, "explicit_approval")), session));
    }
    EXPECT_EQ(approvals->openCount(), PemoDesktopActionExecutor::maximumOpenQuestionsPerSession);
    // The requests past the limit are already answered right after start, with questionLimitText
    // and approved false, without a prompt.
    for (int i = PemoDesktopActionExecutor::maximumOpenQuestionsPerSession; i < 5; ++i) {
        ASSERT_TRUE(outcomes[i]->has_value());
        EXPECT_EQ(**outcomes[i], failed(PemoDesktopActionExecutor::questionLimitText, false));
    }

    const CancelToken otherSession;
    // Another session's question does not count against the first session's limit, so the open
    // count rises by one.
    const auto other = start(executor, parsed(opening("Editor")), otherSession);
    ASSERT_EQ(approvals->openCount(), PemoDesktopActionExecutor::maximumOpenQuestionsPerSession + 1);

    // Denying one question for the session closes every open question of that session with
    // sessionDeniedText, including the one answered here.
    approvals->answer(1, PemoDesktopActionApprovalAnswer::deniedForSession);
    for (int i = 0; i < PemoDesktopActionExecutor::maximumOpenQuestionsPerSession; ++i) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes[i]->has_value(); }, 2000));
        EXPECT_EQ((*outcomes[i])->error, PemoDesktopActionExecutor::sessionDeniedText);
        EXPECT_FALSE((*outcomes[i])->approved);
    }
    EXPECT_EQ(approvals->openCount(), 1) << "the other session's question stays";
    const qsizetype asked = approvals->prompts.size();
    // A later request of the denied session is refused at once, without a prompt.
    const auto later = start(executor, parsed(opening("Editor")), session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return later->has_value(); }, 2000));
    EXPECT_EQ((*later)->error, PemoDesktopActionExecutor::sessionDeniedText);
    EXPECT_EQ(approvals->prompts.size(), asked);

    // The last answer slot belongs to the other session's question; allowing it launches the
    // editor, because editor-class window 21 is not an ordinary window and so does not count as
    // running.
    approvals->answer(approvals->answers.size() - 1, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->has_value(); }, 2000));
    EXPECT_TRUE((*other)->executed);
    EXPECT_EQ(applications.launches, QStringList { editorID });
}

// Which windows are an entry's: the application id a window carries names its entry; a process we started is the
// entry's we started it for; only then the window's class.
TEST_F(PemoDesktopActionExecutorTest, WindowsAreMatchedByApplicationIdAndProcessBeforeClass)
{
    approvals->mode = Mode::allow;
    // Carries the editor's class but says it is the viewer's.
    WindowListEntry viewerWindow = window(30, QStringLiteral("editor"));
    viewerWindow.applicationId = QStringLiteral("org.example.Viewer");
    // Carries no class of the editor's but names it.
    WindowListEntry editorWindow = window(31, QStringLiteral("Unrelated"));
    editorWindow.applicationId = QStringLiteral("org.example.Editor");
    windows.entries = { viewerWindow, editorWindow };
    PemoDesktopActionResultPayload minimised = run(parsed(
        "\"actionType\":\"minimize_application\",\"riskLevel\":\"passive\",\"payload\":{\"appName\":\"Editor\"}"));
    EXPECT_TRUE(minimised.executed);
    EXPECT_EQ(ids(windows.minimized), std::vector<quint32> { 31 });

    // A script's window says nothing of its entry but comes from the process started for it; the editor's class
    // on a window of that process does not make it the editor's.
    windows.entries.clear();
    windows.minimized.clear();
    applications.applications.append({ QStringLiteral("org.example.Script.desktop"), QStringLiteral("Script"),
        { QStringLiteral("org.example.Script") } });
    // One executor is kept for both steps, because the launch it records is what ties the script's
    // process to the Script entry.
    PemoDesktopActionExecutor executor(&applications, &windows, &presenter, scheduler);
    const auto launched = start(executor, parsed(opening("Script")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return launched->has_value(); }, 2000));
    ASSERT_EQ(applications.launches, QStringList { QStringLiteral("org.example.Script.desktop") });
    WindowListEntry scriptWindow = window(32, QStringLiteral("editor"));
    // The fake launcher gives each launch the next process id, so nextProcessId - 1 is the process
    // just started for Script.
    scriptWindow.processId = applications.nextProcessId - 1;
    WindowListEntry editorOwn = window(33, QStringLiteral("editor"));
    editorOwn.processId = 77;
    windows.entries = { scriptWindow, editorOwn };
    const auto byScript = start(
        executor, parsed("\"actionType\":\"minimize_application\",\"riskLevel\":\"passive\",\"appName\":\"Script\""));
    ASSERT_TRUE(QTest::qWaitFor([&] { return byScript->has_value(); }, 2000));
    EXPECT_TRUE((*byScript)->executed);
    // Window 32 carries the editor's class but comes from Script's process, so minimising Script
    // takes it and leaves 33.
    EXPECT_EQ(ids(windows.minimized), std::vector<quint32> { 32 });
    windows.minimized.clear();
    const auto byEditor = start(
        executor, parsed("\"actionType\":\"minimize_application\",\"riskLevel\":\"passive\",\"appName\":\"Editor\""));
    ASSERT_TRUE(QTest::qWaitFor([&] { return byEditor->has_value(); }, 2000));
    // Window 33 from another process is matched to the editor only by its class.
    EXPECT_EQ(ids(windows.minimized), std::vector<quint32> { 33 });
}
