/*
 * Checks the on-device speech transcription provider built on PocketSphinxDecoder models. It
 * covers which recognizer locale is picked, which notice a refused recording carries, and whether
 * spoken audio becomes exactly one final transcript. Events collects callback lines under a mutex
 * because they arrive on the decoding thread. start runs startStreamingSession in a coroutine and
 * waits up to 20 s for either a session or an error message. Later tests share one
 * OnDeviceSpeechRecognizer between providers to follow when its model is loaded and freed, and the
 * last test drives a BuddyDictationManager on a virtual scheduler. Tests that need the English
 * model or espeak-ng skip when these are absent.
 */
#include "voice/OnDeviceSpeechTranscriptionProvider.h"

#include "core/Async.h"
#include "services/AppBundleConfiguration.h"
#include "support/FakeAudioCaptureEngine.h"
#include "support/FakeDictationPermissions.h"
#include "support/QtPrinters.h"
#include "support/SpokenTestAudio.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "voice/BuddyDictationManager.h"

#include <QTest>

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The callbacks arrive on the decoding thread.
struct Events {
    // The mutex is mutable so that the const snapshot can still lock it.
    mutable std::mutex mutex;
    QStringList lines;
    void append(const QString &line)
    {
        std::lock_guard lock(mutex);
        lines.append(line);
    }
    // Returns a copy, so a caller can search the lines without holding the lock while the decoding
    // thread keeps appending.
    QStringList snapshot() const
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

struct Started {
    std::shared_ptr<BuddyStreamingTranscriptionSession> session;
    std::optional<QString> error;
};

// Each callback prefixes its line with "update: ", "final: " or "error: ", and the tests search
// for these prefixes. A BuddyTranscriptionError thrown while starting is stored in error instead
// of session. If the 20 s wait fails, both fields stay empty and the EXPECT reports the failure.
Started start(OnDeviceSpeechTranscriptionProvider &provider, Events &events)
{
    Started started;
    bool ended = false;
    spawn(&provider, [&]() -> QCoro::Task<> {
        try {
            auto starting = provider.startStreamingSession(
                { QStringLiteral("Pemo") }, [&events](const QString &text) { events.append("update: " + text); },
                [&events](const QString &text) { events.append("final: " + text); },
                [&events](const BuddyTranscriptionError &error) { events.append("error: " + error.message()); },
                CancelToken());
            started.session = co_await std::move(starting);
        } catch (const BuddyTranscriptionError &error) {
            started.error = error.message();
        }
        ended = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
    return started;
}

} // namespace

TEST(OnDeviceSpeechTranscriptionProviderTest, OnlyALocaleOfTheAssistantsLanguageWithAModelIsChosen)
{
    using Language = AssistantLanguageOption;
    // With a French system locale, the bundle's English list still yields en-US, because French is
    // not the assistant's language.
    EXPECT_EQ(OnDeviceSpeechTranscriptionProvider::preferredRecognizerLocale(Language::english,
                  AppBundleConfiguration::transcriptionLocaleIdentifiers(Language::english, QStringLiteral("fr_FR")),
                  QStringLiteral("fr_FR")),
        QStringLiteral("en-US"));
    // A list offering only German has nothing English, so the system's en_GB is taken instead.
    EXPECT_EQ(OnDeviceSpeechTranscriptionProvider::preferredRecognizerLocale(
                  Language::english, { QStringLiteral("de-DE") }, QStringLiteral("en_GB")),
        QStringLiteral("en_GB"));
    // Spanish: the lists end in English, but English recognition of Spanish speech would be nonsense.
    EXPECT_EQ(OnDeviceSpeechTranscriptionProvider::preferredRecognizerLocale(Language::latinAmericanSpanish,
                  AppBundleConfiguration::transcriptionLocaleIdentifiers(
                      Language::latinAmericanSpanish, QStringLiteral("en_US")),
                  QStringLiteral("en_US")),
        std::nullopt);
}

// A recording the recogniser cannot take is refused, and the refusal says, in both languages, what the user can
// do: a Spanish user learns that only English is understood here and how to be heard in Spanish.
TEST(OnDeviceSpeechTranscriptionProviderTest, SpanishOrAMissingModelRefusesTheRecordingAndSaysWhy)
{
    // Said in plain words; the setting to change only shown.
    const VoiceInputNotice englishOnly {
        { QStringLiteral("Voice input on this computer understands English only. To talk in Spanish, Pemo needs an "
                         "online transcription service."),
            QStringLiteral("La entrada de voz en esta computadora solo entiende inglés. Para hablar en español, Pemo "
                           "necesita un servicio de transcripción en línea.") },
        LocalizedText { QStringLiteral("In Pemo's Info.plist, set VoiceTranscriptionProvider to assemblyai or openai."),
            QStringLiteral("En el Info.plist de Pemo, pon VoiceTranscriptionProvider en assemblyai u openai.") }
    };
    const VoiceInputNotice notAvailable { { QStringLiteral("Dictation is not available on this computer."),
                                              QStringLiteral("El dictado no está disponible en esta computadora.") },
        std::nullopt };
    // A copy of the installed English model whose acoustic directory points nowhere serves as the
    // missing model.
    PocketSphinxDecoder::Model missing = PocketSphinxDecoder::Model::installedEnglish();
    missing.acousticModelDirectory = QStringLiteral("/nonexistent/model");
    // This is read once. Cases that need the model are skipped with continue rather than
    // GTEST_SKIP, so the model-free cases still run on machines without it.
    const bool modelInstalled = PocketSphinxDecoder::Model::installedEnglish().isInstalled();

    struct Case {
        const char *name;
        QString language;
        bool withModel;
        std::optional<VoiceInputNotice> notice; // none: the recording starts
    };
    const Case cases[] = {
        { "Spanish with the English model", QStringLiteral("latin_american_spanish"), true, englishOnly },
        { "Spanish without a model", QStringLiteral("latin_american_spanish"), false, notAvailable },
        { "English without a model", QStringLiteral("english"), false, notAvailable },
        { "English with the model", QStringLiteral("english"), true, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withModel && !modelInstalled) {
            continue; // needs pocketsphinx-en-us
        }
        TestEnvironment environment;
        environment.defaults().setString(QStringLiteral("selectedAssistantLanguageOption"), c.language);
        OnDeviceSpeechTranscriptionProvider provider(
            c.withModel ? PocketSphinxDecoder::Model::installedEnglish() : missing);
        std::optional<VoiceInputNotice> notice;
        bool refused = false;
        bool ended = false;
        spawn(&provider, [&]() -> QCoro::Task<> {
            try {
                auto starting = provider.startStreamingSession(
                    {}, [](const QString &) {}, [](const QString &) {}, [](const BuddyTranscriptionError &) {},
                    CancelToken());
                std::shared_ptr<BuddyStreamingTranscriptionSession> session = co_await std::move(starting);
                // Only whether the start succeeds matters here, so an opened session is cancelled
                // at once.
                session->cancel();
            } catch (const BuddyTranscriptionError &error) {
                refused = true;
                notice = error.notice();
                // The error's message must equal the English shown text of its notice, or be empty
                // when there is no notice.
                EXPECT_EQ(error.message(), error.notice() ? error.notice()->shown().english : QString());
            }
            ended = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
        EXPECT_EQ(refused, c.notice.has_value());
        // Comparing whole notices checks both languages and the optional setting line, not just
        // the message.
        EXPECT_EQ(notice, c.notice);
    }
}

TEST(OnDeviceSpeechTranscriptionProviderTest, SpokenAudioFromTheCaptureThreadBecomesTheFinalTranscript)
{
    TestEnvironment environment;
    QTemporaryDir directory;
    const auto model = SpokenTestAudio::smallGrammarModel(directory);
    const auto speech = SpokenTestAudio::speak(QStringLiteral("open the browser"));
    if (!model || !model->isInstalled() || !speech) {
        GTEST_SKIP() << "needs pocketsphinx-en-us and espeak-ng";
    }
    OnDeviceSpeechTranscriptionProvider provider(*model);
    Events events;
    Started started = start(provider, events);
    ASSERT_TRUE(started.session) << started.error.value_or(QString()).toStdString();

    // Device-rate buffers, a little silence around the words, as a microphone delivers them.
    QByteArray pcm
        = QByteArray(speech->sampleRate / 5 * 2, '\0') + speech->pcm16 + QByteArray(speech->sampleRate / 5 * 2, '\0');
    const auto buffers = FakeAudioCaptureEngine::pcm16Buffers(pcm, speech->sampleRate);
    // The buffers are appended from a separate thread, as a capture callback would do. The join
    // makes sure all of them are in before the final transcript is requested.
    std::thread capture([&] {
        for (const auto &buffer : buffers) {
            started.session->appendAudioBuffer(buffer);
        }
    });
    capture.join();
    started.session->requestFinalTranscript();
    started.session->appendAudioBuffer(buffers.front()); // after the release: dropped
    // The test waits for a final line; the checks below then require it to be the last line and
    // the only final.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.snapshot().join('|').contains("final: "); }, 30000));
    const QStringList lines = events.snapshot();
    EXPECT_EQ(lines.last(), QStringLiteral("final: open the browser"));
    EXPECT_EQ(lines.filter(QStringLiteral("final: ")).size(), 1);
    // Ends the first session before a second one is started on the same provider.
    started.session->cancel();

    // A second recording on the same provider reuses the loaded model and ends without a result when cancelled.
    Events second;
    Started again = start(provider, second);
    ASSERT_TRUE(again.session);
    again.session->cancel();
    // Requesting the final after cancelling must not revive the cancelled session.
    again.session->requestFinalTranscript();
    // The recogniser takes utterances in turn: once a later one has its final, the cancelled one would have had its.
    Events third;
    Started later = start(provider, third);
    ASSERT_TRUE(later.session);
    later.session->requestFinalTranscript();
    ASSERT_TRUE(QTest::qWaitFor([&] { return third.snapshot().join('|').contains("final: "); }, 30000));
    EXPECT_TRUE(second.snapshot().filter(QStringLiteral("final: ")).isEmpty());
}

TEST(OnDeviceSpeechTranscriptionProviderTest, TheModelOutlivesAProviderRefreshAndIsReleasedWhenIdle)
{
    TestEnvironment environment;
    QTemporaryDir directory;
    const auto model = SpokenTestAudio::smallGrammarModel(directory);
    if (!model || !model->isInstalled()) {
        GTEST_SKIP() << "needs pocketsphinx-en-us";
    }
    // The recognizer is held through a shared pointer so it can outlive the provider that is
    // replaced below.
    auto recognizer = std::make_shared<OnDeviceSpeechRecognizer>(*model);
    auto provider = std::make_unique<OnDeviceSpeechTranscriptionProvider>(recognizer);
    EXPECT_FALSE(recognizer->isModelLoaded()) << "nothing is loaded before a recording is near";
    // Loading starts here but finishes later, so the test waits up to 30 s for it.
    provider->prepareForRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognizer->isModelLoaded(); }, 30000));

    // A language switch makes a new provider; it finds the model loaded.
    Events events;
    Started started = start(*provider, events);
    ASSERT_TRUE(started.session);
    started.session->cancel();
    // Resetting the session leaves the recognizer as the only link between the old provider and
    // the one that replaces it.
    started.session.reset();
    provider = std::make_unique<OnDeviceSpeechTranscriptionProvider>(recognizer);
    EXPECT_TRUE(recognizer->isModelLoaded());

    // Release is also asynchronous, and the wait shows it happens once nothing is recording.
    provider->releaseIdleResources();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recognizer->isModelLoaded(); }, 30000));

    // The next recording loads it again and is recognised as before.
    const auto speech = SpokenTestAudio::speak(QStringLiteral("go forward"));
    if (!speech) {
        GTEST_SKIP() << "needs espeak-ng";
    }
    Events again;
    Started next = start(*provider, again);
    ASSERT_TRUE(next.session);
    const QByteArray pcm
        = QByteArray(speech->sampleRate / 5 * 2, '\0') + speech->pcm16 + QByteArray(speech->sampleRate / 5 * 2, '\0');
    for (const auto &buffer : FakeAudioCaptureEngine::pcm16Buffers(pcm, speech->sampleRate)) {
        next.session->appendAudioBuffer(buffer);
    }
    next.session->requestFinalTranscript();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.snapshot().join('|').contains("final: "); }, 30000));
    EXPECT_EQ(again.snapshot().last(), QStringLiteral("final: go forward"));
    EXPECT_TRUE(recognizer->isModelLoaded());

    // A release asked for while a recording is being decoded leaves the model alone.
    Events during;
    Started busy = start(*provider, during);
    ASSERT_TRUE(busy.session);
    provider->releaseIdleResources();
    busy.session->requestFinalTranscript();
    // This utterance has no audio, so the wait accepts any callback line, not only a final.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !during.snapshot().isEmpty(); }, 30000));
    EXPECT_TRUE(recognizer->isModelLoaded());
}

TEST(OnDeviceSpeechTranscriptionProviderTest, AModelKeptForOneUtteranceIsFreedOnceEachUtteranceHasEnded)
{
    TestEnvironment environment;
    QTemporaryDir directory;
    const auto model = SpokenTestAudio::smallGrammarModel(directory);
    const auto speech = SpokenTestAudio::speak(QStringLiteral("go forward"));
    if (!model || !model->isInstalled() || !speech) {
        GTEST_SKIP() << "needs pocketsphinx-en-us and espeak-ng";
    }
    auto recognizer
        = std::make_shared<OnDeviceSpeechRecognizer>(*model, OnDeviceSpeechRecognizer::ModelRetention::forOneUtterance);
    OnDeviceSpeechTranscriptionProvider provider(recognizer);
    const QByteArray pcm
        = QByteArray(speech->sampleRate / 5 * 2, '\0') + speech->pcm16 + QByteArray(speech->sampleRate / 5 * 2, '\0');
    const auto buffers = FakeAudioCaptureEngine::pcm16Buffers(pcm, speech->sampleRate);

    // Each question loads the model at key-down, as the dictation does, and ends one way or the other; the model
    // must not outlive it. The cancelled one comes first, so the answered one also shows that a freed model is
    // loaded again and recognises as before.
    const struct {
        const char *ending;
        bool isAnswered;
    } questions[] = { { "cancelled while speaking", false }, { "answered", true } };
    for (const auto &question : questions) {
        SCOPED_TRACE(question.ending);
        // On each pass the model is loaded up front, as at key-down, so every question starts with
        // it loaded.
        provider.prepareForRecording();
        ASSERT_TRUE(QTest::qWaitFor([&] { return recognizer->isModelLoaded(); }, 30000));
        Events events;
        Started started = start(provider, events);
        ASSERT_TRUE(started.session);
        for (const auto &buffer : buffers) {
            started.session->appendAudioBuffer(buffer);
        }
        if (question.isAnswered) {
            started.session->requestFinalTranscript();
            ASSERT_TRUE(QTest::qWaitFor([&] { return events.snapshot().join('|').contains("final: "); }, 30000));
            EXPECT_EQ(events.snapshot().last(), QStringLiteral("final: go forward"));
        } else {
            started.session->cancel();
        }
        // Both endings, the cancel and the delivered final, must lead to the model being freed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !recognizer->isModelLoaded(); }, 30000))
            << "the model stays loaded after the utterance";
    }
}

TEST(OnDeviceSpeechTranscriptionProviderTest, AQuestionAskedWhileTheModelLoadsIsDecodedOnceItIsReady)
{
    TestEnvironment environment;
    QTemporaryDir directory;
    const auto model = SpokenTestAudio::smallGrammarModel(directory);
    const auto speech = SpokenTestAudio::speak(QStringLiteral("where is the terminal"));
    if (!model || !model->isInstalled() || !speech) {
        GTEST_SKIP() << "needs pocketsphinx-en-us and espeak-ng";
    }
    // A fresh process: nothing is loaded when the shortcut goes down. The question is asked and let go at once,
    // and the usual wait for the final text passes long before the model can have loaded.
    auto provider = std::make_shared<OnDeviceSpeechTranscriptionProvider>(*model);
    VirtualScheduler scheduler;
    FakeAudioCaptureEngine engine;
    FakeDictationPermissions permissions;
    // The factory returns the one provider made above on every call.
    BuddyDictationManager manager([provider] { return provider; }, engine, permissions, scheduler);
    QStringList submitted;
    spawn(&manager, [&]() -> QCoro::Task<> {
        auto starting = manager.startPushToTalkFromKeyboardShortcut(
            QString(), [](const QString &) {}, [&submitted](const QString &text) { submitted.append(text); });
        co_await std::move(starting);
    });
    // Runs the work queued by the start, which includes starting the fake capture engine before
    // any audio is delivered.
    scheduler.runPending();
    ASSERT_TRUE(engine.isRunning());
    const QByteArray pcm
        = QByteArray(speech->sampleRate / 5 * 2, '\0') + speech->pcm16 + QByteArray(speech->sampleRate / 5 * 2, '\0');
    // The whole recording, including its silence, is delivered in one step, and deliver's result
    // is asserted.
    ASSERT_TRUE(engine.deliver(FakeAudioCaptureEngine::pcm16Buffers(pcm, speech->sampleRate)));
    // The shortcut is released right after the audio, as a user letting go at once would do.
    manager.stopPushToTalk(BuddyDictationStartSource::keyboardShortcut);
    scheduler.advance(5s);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Slower than real time, so the bounded wait for a recognizer catching up is never what ends it.
            scheduler.advance(5ms);
            return !manager.isDictationInProgress();
        },
        30000));
    // Exactly one submitted text, equal to the spoken words, shows that audio queued while the
    // model loaded was decoded rather than dropped.
    EXPECT_EQ(submitted, QStringList { QStringLiteral("where is the terminal") });
}
