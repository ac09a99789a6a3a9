/*
 * Exercises the espeak-backed synthesizer in two ways: render() called directly for each voice,
 * and speak() driven through fake audio outputs. In the second, the test ends playback itself,
 * then checks the finished signal. It also checks that a stop issued before rendering completes
 * leaves no second output behind.
 */
#include "platform/linux/EspeakSystemSpeechSynthesizer.h"

#include "support/FakeAudioOutput.h"
#include "support/PostedEvents.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

TEST(EspeakSystemSpeechSynthesizerTest, RendersBothVoices)
{
    for (const AssistantLanguageOption language :
        { AssistantLanguageOption::english, AssistantLanguageOption::latinAmericanSpanish }) {
        const auto rendering = EspeakSystemSpeechSynthesizer::render(QStringLiteral("sign in first"),
            EspeakSystemSpeechSynthesizer::voiceName(language), std::make_shared<std::atomic<bool>>(false));
        ASSERT_TRUE(rendering.error.isEmpty()) << rendering.error.toStdString();
        EXPECT_GT(rendering.sampleRate, 0);
        // Well over a quarter of a second of 16-bit mono speech.
        EXPECT_GT(rendering.pcm.size(), rendering.sampleRate / 2);
    }
}

TEST(EspeakSystemSpeechSynthesizerTest, SpeaksThroughTheOutputAndReportsTheEnd)
{
    FakeAudioOutputs outputs;
    EspeakSystemSpeechSynthesizer synthesizer(outputs.factory());
    QSignalSpy finished(&synthesizer, &SystemSpeechSynthesizer::finishedSpeaking);
    synthesizer.speak(QStringLiteral("hola"), AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_TRUE(synthesizer.isSpeaking());
    // An output appears only once rendering off this thread has finished, so this wait covers the
    // rendering too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outputs.latest() != nullptr; }, 10000));
    EXPECT_TRUE(outputs.logs().first()->writingFinished);
    EXPECT_FALSE(outputs.logs().first()->pcm.isEmpty());
    EXPECT_EQ(outputs.logs().first()->channelCount, 1);
    // The fake output never ends on its own; finishing it here is what leads to finishedSpeaking.
    outputs.latest()->finishPlayback();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 5000));
    EXPECT_FALSE(synthesizer.isSpeaking());

    // Stopping before the audio is ready plays nothing.
    synthesizer.speak(
        QStringLiteral("a longer sentence that takes a moment to render"), AssistantLanguageOption::english);
    synthesizer.stopSpeaking();
    EXPECT_FALSE(synthesizer.isSpeaking());
    // The rendering ends on the shared pool, and what follows it on this thread.
    QThreadPool::globalInstance()->waitForDone();
    PostedEvents::deliver();
    // Still only the first speak's output: the stopped rendering opened none.
    EXPECT_EQ(outputs.logs().size(), 1);
}
