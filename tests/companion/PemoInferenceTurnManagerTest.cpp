/*
 * Tests for the turn manager, which holds the current conversation turn and turns it into request
 * headers, and for the default header provider, which merges a bearer token, those turn headers
 * and the device headers. beginTurn makes a new lowercase 36-character turn id and resets the
 * per-turn values. Updates made while a turn is open change its headers, while updates made after
 * endTurn are ignored and the turn headers are empty. The audio-seconds formatting is checked
 * separately, against exact decimal strings.
 */
#include "companion/PemoInferenceTurnManager.h"

#include "BackendClientTestSupport.h"
#include "companion/WorkerRequestHeadersProvider.h"
#include "services/AppBundleConfiguration.h"
#include "support/TestEnvironment.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

const QString kSession = QStringLiteral("3f0c8a52-7b7e-4c57-9a54-2f1e0d0c9b11");

// Runs the provider's coroutine to the end, and returns empty headers if it yields none, so the
// checks then fail on content.
HttpHeaders headersFrom(const WorkerRequestHeadersProvider &provider)
{
    auto outcome = startCall(provider());
    EXPECT_TRUE(waitForCall(outcome));
    return outcome->value.value_or(HttpHeaders());
}

// The token source returns the given token each time, and the turn headers come from the given
// manager, so a test can vary the sign-in state and the turn on their own.
WorkerRequestHeadersProvider providerWithToken(std::optional<QString> token, PemoInferenceTurnManager &turns)
{
    return defaultWorkerRequestHeadersProvider([token] { return fixedAccessToken(token); }, turns);
}

} // namespace

TEST(PemoInferenceTurnManagerTest, TurnHeadersFollowTheTurnFromBeginToEnd)
{
    PemoInferenceTurnManager turns;
    // With no turn begun, the manager produces no headers at all.
    EXPECT_TRUE(turns.turnRequestHeaders().isEmpty());

    const QString turnID = turns.beginTurn(kSession);
    EXPECT_EQ(turnID.size(), 36);
    EXPECT_EQ(turnID, turnID.toLower());
    // A fresh turn has exactly these five headers; the transcription headers only appear once they
    // have been set.
    EXPECT_EQ(turns.turnRequestHeaders(),
        (HttpHeaders {
            { QStringLiteral("X-Pemo-Conversation-Session-ID"), kSession },
            { QStringLiteral("X-Pemo-Turn-ID"), turnID },
            { QStringLiteral("X-Pemo-Turn-Source"), QStringLiteral("push_to_talk") },
            { QStringLiteral("X-Pemo-Has-Screen-Context"), QStringLiteral("false") },
            { QStringLiteral("X-Pemo-Screen-Count"), QStringLiteral("0") },
        }));

    // The provider name is trimmed, and the seconds are written by formatAudioSeconds, so 1.5 is
    // sent as "1.5".
    turns.updateTranscription(QStringLiteral("  AssemblyAI \n"), 1.5);
    turns.updateScreenContext(true, 2);
    HttpHeaders headers = turns.turnRequestHeaders();
    EXPECT_EQ(headers.value(QStringLiteral("X-Pemo-Transcription-Provider")), QStringLiteral("AssemblyAI"));
    EXPECT_EQ(headers.value(QStringLiteral("X-Pemo-Transcription-Audio-Seconds")), QStringLiteral("1.5"));
    EXPECT_EQ(headers.value(QStringLiteral("X-Pemo-Has-Screen-Context")), QStringLiteral("true"));
    EXPECT_EQ(headers.value(QStringLiteral("X-Pemo-Screen-Count")), QStringLiteral("2"));

    // Blank or unusable values keep what was recorded; a negative count is sent as 0.
    for (const double bad : { 0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("") }) {
        turns.updateTranscription(QStringLiteral("   "), bad);
    }
    turns.updateTranscription(std::nullopt, std::nullopt);
    turns.updateScreenContext(false, -2);
    headers = turns.turnRequestHeaders();
    EXPECT_EQ(headers.value(QStringLiteral("X-Pemo-Transcription-Provider")), QStringLiteral("AssemblyAI"));
    EXPECT_EQ(headers.value(QStringLiteral("X-Pemo-Transcription-Audio-Seconds")), QStringLiteral("1.5"));
    EXPECT_EQ(headers.value(QStringLiteral("X-Pemo-Screen-Count")), QStringLiteral("0"));

    // A new turn in the same session starts clean, with a new id.
    const QString secondTurnID = turns.beginTurn(kSession);
    EXPECT_NE(secondTurnID, turnID);
    headers = turns.turnRequestHeaders();
    EXPECT_EQ(headers.size(), 5);
    EXPECT_EQ(headers.value(QStringLiteral("X-Pemo-Conversation-Session-ID")), kSession);
    EXPECT_EQ(headers.value(QStringLiteral("X-Pemo-Has-Screen-Context")), QStringLiteral("false"));

    // After endTurn the updates below are ignored: there is no active turn and no turn headers.
    turns.endTurn();
    turns.updateTranscription(QStringLiteral("AssemblyAI"), 2.0);
    turns.updateScreenContext(true, 1);
    EXPECT_FALSE(turns.hasActiveTurn());
    EXPECT_TRUE(turns.turnRequestHeaders().isEmpty());
}

// Each value is written as the shortest decimal that parses back to the same double, always with a
// fractional digit and never in exponent notation, so 4.0 gives "4.0" and 1e-7 gives "0.0000001".
TEST(PemoInferenceTurnManagerTest, AudioSecondsAreTheShortestRoundTrippingDecimal)
{
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        { 4.0, "4.0" },
        { 1.5, "1.5" },
        { 2.25, "2.25" },
        { 0.1, "0.1" },
        { 1.0 / 3.0, "0.3333333333333333" },
        { 12345678.0, "12345678.0" },
        { 1e-7, "0.0000001" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PemoInferenceTurnManager::formatAudioSeconds(c.seconds), QString::fromLatin1(c.text)) << c.text;
        EXPECT_EQ(PemoInferenceTurnManager::formatAudioSeconds(c.seconds).toDouble(), c.seconds);
    }
}

TEST(PemoInferenceTurnManagerTest, ComposedProviderJoinsTokenTurnAndDeviceHeaders)
{
    TestEnvironment environment;
    PemoInferenceTurnManager turns;

    // Outside a turn: the device headers, and the bearer token when there is one.
    HttpHeaders headers = headersFrom(providerWithToken(QStringLiteral("token-123"), turns));
    // Outside a turn only three headers are sent: the bearer token and the two device headers.
    EXPECT_EQ(headers.keys(),
        (QStringList { QStringLiteral("Authorization"), QStringLiteral("X-Pemo-Device-ID"),
            QStringLiteral("X-Pemo-Device-Name") }));
    EXPECT_EQ(headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer token-123"));
    EXPECT_EQ(headers.value(QStringLiteral("X-Pemo-Device-ID")), AppBundleConfiguration::deviceIdentifier());

    // An absent token and a whitespace-only token both leave out the Authorization header.
    for (const std::optional<QString> &signedOut :
        { std::optional<QString>(), std::optional<QString>(QStringLiteral("  ")) }) {
        EXPECT_FALSE(headersFrom(providerWithToken(signedOut, turns)).contains(QStringLiteral("Authorization")));
    }

    const QString turnID = turns.beginTurn(kSession);
    turns.updateScreenContext(true, 1);
    headers = headersFrom(providerWithToken(QStringLiteral("token-123"), turns));
    // Eight headers: one Authorization, the five turn headers, and the two device headers.
    EXPECT_EQ(headers.size(), 8);
    EXPECT_EQ(headers.value(QStringLiteral("X-Pemo-Turn-ID")), turnID);
    EXPECT_EQ(headers.value(QStringLiteral("X-Pemo-Screen-Count")), QStringLiteral("1"));
    EXPECT_EQ(headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer token-123"));
}
