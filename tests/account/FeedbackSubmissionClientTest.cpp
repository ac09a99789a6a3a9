/*
 * Tests the feedback form client against a local fake form server, with the form address read from
 * a test environment setting and the clock driven by a virtual scheduler. Each test goes through
 * the fixture: SetUp starts the server and points the configured address at it, start launches one
 * submission as a coroutine, and submit waits for it to end and returns its error, empty when the
 * form was sent. The cases check the JSON body and its key order, how reply statuses and bodies
 * map to errors, the cap on a quoted reply, rejected form addresses, and the sixty-second timeout.
 */
#include "account/FeedbackSubmissionClient.h"

#include "core/Async.h"
#include "support/FakeFeedbackFormServer.h"
#include "support/PostedEvents.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using FeedbackSubmissionClient::SubmissionError;

namespace {

// The fixture is built afresh for each TEST_F, so every test gets its own server, scheduler,
// outcome and flag.
class FeedbackSubmissionClientTest : public ::testing::Test
{
protected:
    // The server must be running before its address can be configured. The wall clock origin
    // carries 890 milliseconds, while the first test expects a timestamp ending in whole seconds,
    // so the client must drop the fraction.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        configure(server.formUrl().toString());
        scheduler.setWallClockOrigin(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC));
    }

    // This replaces the whole info plist with this one key, so a test can call it again to swap
    // the address between submissions.
    void configure(const QString &formURL)
    {
        environment.setInfoPlist({ { QStringLiteral("FeedbackFormURL"), formURL } });
    }

    // Starts a submission; `outcome` holds its result once it has ended.
    void start(std::optional<QString> email = QStringLiteral("me@example.com"),
        std::optional<QString> signedInEmail = QStringLiteral("account@example.com"))
    {
        // The flag is cleared so that a later wait does not see the previous run's true value;
        // outcome is not cleared but is overwritten when the task ends.
        finished = false;
        // The lambda captures both e-mails by value, so the task keeps its own copies after start
        // returns.
        spawn(&context, [this, email, signedInEmail]() -> QCoro::Task<> {
            auto submitting = FeedbackSubmissionClient::submit(
                {
                    .category = QStringLiteral("bug"),
                    .message = QStringLiteral("It froze."),
                    .email = email,
                    .signedInEmail = signedInEmail,
                    .assistantLanguageCode = QStringLiteral("en"),
                    .appVersion = QStringLiteral("0.1.0"),
                    .currentTab = QStringLiteral("home"),
                },
                network, scheduler);
            // Outcome is stored before the flag is set, so whoever sees finished also sees this
            // run's outcome.
            outcome = co_await std::move(submitting);
            finished = true;
        });
    }

    // EXPECT_TRUE is used rather than ASSERT_TRUE, since gtest's ASSERT macros return void and
    // cannot be used here. If the wait runs out, the value returned is whatever outcome last held.
    std::optional<SubmissionError> submit(std::optional<QString> email = QStringLiteral("me@example.com"),
        std::optional<QString> signedInEmail = QStringLiteral("account@example.com"))
    {
        start(email, signedInEmail);
        EXPECT_TRUE(QTest::qWaitFor([this] { return finished; }, 20000));
        return outcome;
    }

    TestEnvironment environment;
    FakeFeedbackFormServer server;
    VirtualScheduler scheduler;
    QNetworkAccessManager network;
    QObject context;
    // Empty means the submission was sent; it only holds meaning once finished is true.
    std::optional<SubmissionError> outcome;
    bool finished = false;
};

// Each key's position is where `"key":` first appears in the raw text. For {"b":1,"a":2}, b sits
// at 1 and a at 7, so the result is b, a. A key that is not found gets -1 and sorts first.
QStringList keysInOrder(const QByteArray &json)
{
    // QJsonObject sorts its keys, so read the order from the text itself.
    QStringList keys;
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QList<std::pair<qsizetype, QString>> positions;
    for (const QString &key : object.keys()) {
        positions.append({ json.indexOf('"' + key.toUtf8() + "\":"), key });
    }
    std::sort(positions.begin(), positions.end());
    for (const auto &position : positions) {
        keys.append(position.second);
    }
    return keys;
}

} // namespace

TEST_F(FeedbackSubmissionClientTest, PostsTheFormWithItsMembersInOrderAndOptionalEmailsLeftOut)
{
    EXPECT_FALSE(submit().has_value());
    ASSERT_EQ(server.receivedBodies().size(), 1);
    const RecordedRequest request = server.requests().last();
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
    const QByteArray full = server.receivedBodies().last();
    // The input fields keep their declared order, followed by source, submittedAt and _email.
    EXPECT_EQ(keysInOrder(full),
        QStringList({ "category", "message", "email", "signedInEmail", "assistantLanguageCode", "appVersion",
            "currentTab", "source", "submittedAt", "_email" }));
    const QJsonObject body = server.lastSubmission();
    EXPECT_EQ(body.value("category").toString(), QStringLiteral("bug"));
    EXPECT_EQ(body.value("message").toString(), QStringLiteral("It froze."));
    EXPECT_EQ(body.value("email").toString(), QStringLiteral("me@example.com"));
    EXPECT_EQ(body.value("signedInEmail").toString(), QStringLiteral("account@example.com"));
    EXPECT_EQ(body.value("assistantLanguageCode").toString(), QStringLiteral("en"));
    EXPECT_EQ(body.value("appVersion").toString(), QStringLiteral("0.1.0"));
    EXPECT_EQ(body.value("currentTab").toString(), QStringLiteral("home"));
    EXPECT_EQ(body.value("source").toString(), QStringLiteral("pemo-macos-app"));
    EXPECT_EQ(body.value("submittedAt").toString(), QStringLiteral("2026-03-04T05:06:07Z"));
    EXPECT_EQ(body.value("_email").toObject(), QJsonObject({ { "subject", "Pemo macOS feedback" } }));

    // With both e-mails absent, their keys disappear entirely; the check below confirms that
    // neither is written as a null value.
    EXPECT_FALSE(submit(std::nullopt, std::nullopt).has_value());
    const QByteArray minimal = server.receivedBodies().last();
    EXPECT_EQ(keysInOrder(minimal),
        QStringList({ "category", "message", "assistantLanguageCode", "appVersion", "currentTab", "source",
            "submittedAt", "_email" }));
    EXPECT_FALSE(minimal.contains("null"));
}

TEST_F(FeedbackSubmissionClientTest, StatusesAndBodiesGiveTheRightOutcome)
{
    struct Case {
        int status;
        QByteArray body;
        std::optional<QString> description; // none: sent
    };
    // An empty description means success is expected. The 200 case with an error page counts as
    // sent, so the status alone decides. Rejection text is trimmed, and blank or malformed bodies
    // fall back to the status-only wording.
    const Case cases[] = {
        { 200, "<html>an error page</html>", std::nullopt },
        { 204, "", std::nullopt },
        { 422, "Email is invalid", QStringLiteral("Feedback submission failed (422): Email is invalid") },
        { 400, "\n\n  Bad form  \n\n", QStringLiteral("Feedback submission failed (400): Bad form") },
        { 500, "", QStringLiteral("Feedback submission failed with status 500.") },
        { 500, " \n\t ", QStringLiteral("Feedback submission failed with status 500.") },
        { 502, "bad \xff\xfe bytes", QStringLiteral("Feedback submission failed with status 502.") },
        { 503, "cut at the end \xc3", QStringLiteral("Feedback submission failed with status 503.") },
        // A redirect is not followed: the message and e-mail go to the configured address only.
        { 302, "", QStringLiteral("Feedback submission failed with status 302.") },
    };
    for (const Case &c : cases) {
        // This sets the reply for the next request, so each case runs a fresh submission through
        // the same server.
        server.answer(c.status, c.body);
        const std::optional<SubmissionError> error = submit();
        ASSERT_EQ(error.has_value(), c.description.has_value()) << c.status;
        if (error) {
            EXPECT_EQ(error->kind, SubmissionError::Kind::rejectedSubmission) << c.status;
            EXPECT_EQ(error->statusCode, c.status);
            EXPECT_EQ(error->description(), *c.description);
        }
    }
}

TEST_F(FeedbackSubmissionClientTest, ALongRejectionIsCutBeforeItIsKept)
{
    // Every byte is 'x', so the byte count and character count agree, and the kept message must be
    // exactly the limit.
    server.answer(400, QByteArray(10000, 'x'));
    const std::optional<SubmissionError> error = submit();
    ASSERT_TRUE(error && error->message);
    EXPECT_EQ(error->message->size(), FeedbackSubmissionClient::maximumQuotedReplyBytes);
}

TEST_F(FeedbackSubmissionClientTest, WithoutAUsableFormAddressNothingIsSent)
{
    // Empty, blank, plain http to a remote host, other schemes, no host, and unparseable text all
    // end in the same missing-configuration error.
    const QString addresses[] = {
        QString(),
        QStringLiteral("   "),
        QStringLiteral("http://forms.example.com/f/1"), // plain http to a remote host
        QStringLiteral("ftp://forms.example.com/f/1"),
        QStringLiteral("https://"),
        QStringLiteral("not a url at all"),
    };
    for (const QString &address : addresses) {
        configure(address);
        const std::optional<SubmissionError> error = submit();
        ASSERT_TRUE(error.has_value()) << address.toStdString();
        EXPECT_EQ(error->kind, SubmissionError::Kind::missingConfiguration);
        EXPECT_EQ(error->description(), QStringLiteral("FeedbackFormURL is not configured."));
    }
    // No request reaches the server, so the address is rejected before anything is sent.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FeedbackSubmissionClientTest, AnUnansweredRequestEndsAfterSixtySeconds)
{
    server.holdRequests();
    start();
    // Waiting for the request first makes the timeout count from the moment of sending.
    ASSERT_TRUE(server.waitForRequests(1));
    scheduler.advance(59s);
    // Posted events are delivered so that any timer fired at 59 seconds would already have ended
    // the task before the check.
    PostedEvents::deliver();
    EXPECT_FALSE(finished);
    // This step brings the total to exactly sixty seconds, where the wait must end.
    scheduler.advance(1s);
    ASSERT_TRUE(QTest::qWaitFor([this] { return finished; }, 20000));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind, SubmissionError::Kind::transport);
    EXPECT_EQ(outcome->description(), QStringLiteral("The request timed out."));
}
