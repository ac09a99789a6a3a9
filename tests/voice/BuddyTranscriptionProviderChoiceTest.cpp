#include "voice/BuddyTranscriptionProviderChoice.h"

#include "support/FakeTranscriptionKeyStore.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "voice/OpenAIAudioTranscriptionProvider.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(BuddyTranscriptionProviderChoiceTest, TheBundleValueChoosesAndAnUnconfiguredUploadFallsBack)
{
    struct Case {
        std::optional<QString> value;
        std::optional<QString> storedKey;
        QString expectedName;
        bool fallbackLogged;
    };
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
        QVariantMap info;
        if (c.value) {
            info.insert(QStringLiteral("VoiceTranscriptionProvider"), *c.value);
        }
        environment.setInfoPlist(info);
        VirtualScheduler scheduler;
        FakeTranscriptionKeyStore store;
        store.storedKey = c.storedKey;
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
            EXPECT_EQ(dynamic_cast<OpenAIAudioTranscriptionProvider &>(*provider).apiKey(), c.storedKey);
        }
    }
}

TEST(BuddyTranscriptionProviderChoiceTest, ANewKeyInTheSecretStoreAsksForARefresh)
{
    TestEnvironment environment;
    VirtualScheduler scheduler;
    FakeTranscriptionKeyStore store;
    BuddyTranscriptionProviderChoice choice(scheduler, &store);
    QSignalSpy changed(&choice, &BuddyTranscriptionProviderChoice::availabilityChanged);
    store.storedKey = QStringLiteral("sk-new");
    QCoro::waitFor(store.load());
    EXPECT_EQ(changed.count(), 1);
}
