/*
 * Exercises FakeTranscriptionProvider, the double that dictation tests use for a transcription
 * service. start runs startStreamingSession from a spawned task, as dictation does, and records
 * the session or error in a StartOutcome. settle pumps the event loop so those tasks advance. The
 * single test makes four starts on one provider: one that succeeds and forwards its callbacks, one
 * refused through startErrorMessage, one held until releaseStart, and one abandoned through its
 * CancelToken.
 */
#include "support/FakeTranscriptionProvider.h"

#include "core/Async.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

namespace {

// Starts a session the way dictation does, from a spawned task, and records how it ended.
struct StartOutcome {
    std::shared_ptr<BuddyStreamingTranscriptionSession> session;
    std::optional<QString> error;
    bool cancelled = false;
    bool finished = false;
};

// Callbacks append to one list, with prefixes for finals and errors, so the order of every kind of
// event is kept. A thrown BuddyTranscriptionError is caught along with its cancellation flag, so a
// failed or cancelled start ends as an outcome rather than escaping the task.
void start(FakeTranscriptionProvider &provider, StartOutcome &outcome, CancelToken token, QStringList *updates)
{
    spawn(&provider, [&provider, &outcome, token, updates]() -> QCoro::Task<> {
        try {
            // Named first: GCC 12 mishandles braced temporaries in a co_await expression.
            QStringList keyterms { QStringLiteral("Pemo") };
            BuddyTranscriptionProvider::TextCallback onUpdate = [updates](const QString &text) {
                updates->append(text);
            };
            BuddyTranscriptionProvider::TextCallback onFinal = [updates](const QString &text) {
                updates->append(QStringLiteral("final: ") + text);
            };
            BuddyTranscriptionProvider::ErrorCallback onError = [updates](const BuddyTranscriptionError &error) {
                updates->append(QStringLiteral("error: ") + error.message());
            };
            auto task = provider.startStreamingSession(keyterms, onUpdate, onFinal, onError, token);
            outcome.session = co_await std::move(task);
        } catch (const BuddyTranscriptionError &error) {
            outcome.error = error.message();
            outcome.cancelled = error.isCancellation();
        }
        outcome.finished = true;
    });
}

// Several passes of the event loop, so a spawned task can move through more than one queued step
// before the test checks it.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace

TEST(FakeTranscriptionProviderTest, SessionsStartFailOrWaitAndCarryTheirCallbacks)
{
    FakeTranscriptionProvider provider;
    QStringList updates;

    StartOutcome ready;
    start(provider, ready, CancelToken(), &updates);
    settle();
    ASSERT_TRUE(ready.finished);
    ASSERT_TRUE(ready.session);
    EXPECT_EQ(provider.lastKeyterms, QStringList { QStringLiteral("Pemo") });
    // The hook makes requestFinalTranscript answer at once. Updates are checked with no settle in
    // between, so the update, final and error callbacks here run synchronously.
    provider.lastSession()->onRequestFinalTranscript = [](FakeStreamingTranscriptionSession &session) {
        session.sendFinalTranscript(QStringLiteral("hello there"));
    };
    provider.lastSession()->sendTranscriptUpdate(QStringLiteral("hello"));
    ready.session->requestFinalTranscript();
    provider.lastSession()->sendError(QStringLiteral("socket closed"));
    EXPECT_EQ(updates, (QStringList { "hello", "final: hello there", "error: socket closed" }));

    provider.startErrorMessage = QStringLiteral("no service");
    StartOutcome refused;
    start(provider, refused, CancelToken(), &updates);
    settle();
    EXPECT_EQ(refused.error, QStringLiteral("no service"));
    EXPECT_FALSE(refused.cancelled);

    provider.startErrorMessage.reset();
    // holdStart stays set for the rest of the test, which is why the cancelled start below also
    // waits.
    provider.holdStart = true;
    StartOutcome held;
    start(provider, held, CancelToken(), &updates);
    settle();
    EXPECT_FALSE(held.finished);
    provider.releaseStart();
    settle();
    EXPECT_TRUE(held.session);

    CancelToken token;
    StartOutcome abandoned;
    start(provider, abandoned, token, &updates);
    settle();
    // The abandoned start is parked in the fake, as waitingStartCount shows.
    EXPECT_EQ(provider.waitingStartCount, 1);
    // Cancelling ends that start with a cancellation error and no session, and it needs no
    // releaseStart.
    token.cancel();
    settle();
    EXPECT_TRUE(abandoned.finished);
    EXPECT_TRUE(abandoned.cancelled);
    EXPECT_FALSE(abandoned.session);
}
