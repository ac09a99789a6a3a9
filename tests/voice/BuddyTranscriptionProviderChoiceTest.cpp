/*
 * Tests BuddyTranscriptionProviderChoice, which reads the bundle's info values and a transcription
 * key store to decide which provider dictation uses and which streaming endpoint it connects to.
 * Each case builds a TestEnvironment with its own info map, a VirtualScheduler and a
 * FakeTranscriptionKeyStore. It then checks the chosen provider's display name, the log lines
 * about the choice, the refresh signal on a key change, and which streaming addresses are
 * accepted.
 */
#include "voice/BuddyTranscriptionProviderChoice.h"

#include "support/FakeTranscriptionKeyStore.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "voice/AssemblyAIStreamingTranscriptionProvider.h"
#include "voice/OpenAIAudioTranscriptionProvider.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A bundle that sets `key` to `value`, or leaves it out.
QVariantMap infoWith(const QString &key, const std::optional<QString> &value)
{
    // An absent value leaves the key out entirely, which differs from an empty or blank value.
    QVariantMap info;
    if (value) {
        info.insert(key, *value);
    }
    return info;
}

} // namespace

TEST(BuddyTranscriptionProviderChoiceTest, TheBundleValueChoosesAndAnUnconfiguredUploadFallsBack)
{
    struct Case {
        std::optional<QString> value;
        std::optional<QString> storedKey;
        QString expectedName;
        bool fallbackLogged;
    };
    // Values are matched after trimming and regardless of case. An absent or unknown value gives
    // AssemblyAI quietly, while OpenAI without a stored key falls back with two warnings.
    const Case cases[] = {
        { std::nullopt, std::nullopt, "AssemblyAI", false },
        { QStringLiteral("assemblyai"), std::nullopt, "AssemblyAI", false },
        { QStringLiteral("  Apple "), std::nullopt, "Apple Speech", false },
        { QStringLiteral("openai"), std::nullopt, "AssemblyAI", true },
        { QStringLiteral("OpenAI"), QStringLiteral("sk-stored"), "OpenAI", false },
        { QStringLiteral("whisper-on-mars"), std::nullopt, "AssemblyAI", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.value_or(QStringLiteral("(absent)")).toStdString());
        TestEnvironment environment;
        environment.setInfoPlist(infoWith(QStringLiteral("VoiceTranscriptionProvider"), c.value));
        VirtualScheduler scheduler;
        FakeTranscriptionKeyStore store;
        store.storedKey = c.storedKey;
        // The key store loads before the choice is built, so the OpenAI case sees the stored key
        // when choosing.
        QCoro::waitFor(store.load());
        BuddyTranscriptionProviderChoice choice(scheduler, &store);

        LogCapture log;
        const auto provider = choice.makeTranscriptionProvider();
        EXPECT_EQ(provider->displayName(), c.expectedName);
        EXPECT_TRUE(log.contains(QStringLiteral("🎙️ Transcription: using ") + c.expectedName));
        EXPECT_EQ(
            log.contains(QStringLiteral("⚠️ Transcription: OpenAI preferred but not configured, falling back")),
            c.fallbackLogged);
        EXPECT_EQ(log.contains(QStringLiteral("⚠️ Transcription: using AssemblyAI as fallback")), c.fallbackLogged);
        if (c.storedKey) {
            // The cast is reached only in the stored-key case, where the provider must be OpenAI;
            // it checks that the stored key is the one handed over.
            EXPECT_EQ(dynamic_cast<OpenAIAudioTranscriptionProvider &>(*provider).apiKey(), c.storedKey);
        }
    }
}

TEST(BuddyTranscriptionProviderChoiceTest, ANewKeyInTheSecretStoreAsksForARefresh)
{
    TestEnvironment environment;
    VirtualScheduler scheduler;
    FakeTranscriptionKeyStore store;
    // Here the choice exists before the store loads, so the new key arrives afterwards and a
    // single availabilityChanged emission is expected.
    BuddyTranscriptionProviderChoice choice(scheduler, &store);
    QSignalSpy changed(&choice, &BuddyTranscriptionProviderChoice::availabilityChanged);
    store.storedKey = QStringLiteral("sk-new");
    QCoro::waitFor(store.load());
    EXPECT_EQ(changed.count(), 1);
}

TEST(BuddyTranscriptionProviderChoiceTest, TheBundleMayNameTheStreamingServiceOnlyAsASecureOrLoopbackSocket)
{
    const QUrl builtIn = AssemblyAIStreamingTranscriptionProvider::defaultStreamingEndpoint();
    struct Case {
        std::optional<QString> value;
        QUrl expected;
    };
    // Accepted: any wss address, and ws only to IPv4 or IPv6 loopback, with surrounding spaces
    // trimmed; blank values give the built-in endpoint.
    const Case cases[] = {
        { std::nullopt, builtIn },
        { QStringLiteral("   "), builtIn },
        { QStringLiteral("wss://stt.example.test"), QUrl(QStringLiteral("wss://stt.example.test")) },
        { QStringLiteral(" ws://127.0.0.1:48213 "), QUrl(QStringLiteral("ws://127.0.0.1:48213")) },
        { QStringLiteral("ws://[::1]:48213"), QUrl(QStringLiteral("ws://[::1]:48213")) },
        // Plain sockets elsewhere, other schemes, and what does not parse all fall back.
        { QStringLiteral("ws://ada:hunter2@stt.example.test/?token=tk-secret"), builtIn },
        { QStringLiteral("https://stt.example.test"), builtIn },
        { QStringLiteral("wss://"), builtIn },
        { QStringLiteral("wss://stt example test"), builtIn },
        { QStringLiteral("stt.example.test:443"), builtIn },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.value_or(QStringLiteral("(absent)")).toStdString());
        TestEnvironment environment;
        environment.setInfoPlist(infoWith(QStringLiteral("StreamingTranscriptionURL"), c.value));
        VirtualScheduler scheduler;
        FakeTranscriptionKeyStore store;

        LogCapture log;
        BuddyTranscriptionProviderChoice choice(scheduler, &store);
        EXPECT_EQ(choice.streamingEndpoint.toString(), c.expected.toString());
        // A warning is expected only for a non-blank value that ended at the built-in endpoint, so
        // blank values fall back silently.
        const bool rejected = c.value && !c.value->trimmed().isEmpty() && c.expected == builtIn;
        EXPECT_EQ(
            log.contains(QStringLiteral("StreamingTranscriptionURL in Info.plist is not a wss:// address")), rejected);
        // A refused value may hold a password or a token: none of it reaches the log.
        EXPECT_FALSE(log.contains(QStringLiteral("hunter2")));
        EXPECT_FALSE(log.contains(QStringLiteral("tk-secret")));
        // Even an accepted address is not written to the log.
        EXPECT_FALSE(log.contains(QStringLiteral("stt.example.test")));
    }
}
