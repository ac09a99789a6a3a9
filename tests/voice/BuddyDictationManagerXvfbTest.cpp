// Dictation end to end on the harness's sound server: the real QAudioSource hears a spoken recording played into
// the virtual speaker, and the on-device provider turns it into the submitted text.

#include "core/Async.h"
#include "platform/linux/LinuxDictationPermissions.h"
#include "platform/linux/QtAudioCaptureEngine.h"
#include "support/CountedMicrophone.h"
#include "support/SpokenTestAudio.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDesktop.h"
#include "voice/BuddyDictationManager.h"
#include "voice/OnDeviceSpeechTranscriptionProvider.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <gtest/gtest.h>

using XvfbDesktop::hasVirtualMicrophone;

TEST(BuddyDictationManagerXvfb, ASpokenQuestionThroughTheMicrophoneBecomesTheSubmittedTranscript)
{
    if (!hasVirtualMicrophone()) {
        GTEST_SKIP() << "needs the virtual microphone of scripts/xvfb-suite";
    }
    QTemporaryDir directory;
    const auto model = SpokenTestAudio::smallGrammarModel(directory);
    if (!model || !model->isInstalled()) {
        GTEST_SKIP() << "needs pocketsphinx-en-us";
    }
    TestEnvironment environment;
    QtAudioCaptureEngine engine;
    CountedMicrophone microphone(engine);
    LinuxDictationPermissions permissions;
    auto provider = std::make_shared<OnDeviceSpeechTranscriptionProvider>(*model);
    BuddyDictationManager manager([provider] { return provider; }, microphone, permissions, Scheduler::system());

    QStringList submitted;
    spawn(&manager, [&]() -> QCoro::Task<> {
        auto starting = manager.startPushToTalkFromKeyboardShortcut(
            QString(), [](const QString &) {}, [&](const QString &text) { submitted.append(text); });
        co_await std::move(starting);
    });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return manager.isRecordingFromKeyboardShortcut() && !manager.isPreparingToRecord(); }, 20000));
    ASSERT_TRUE(engine.isRunning());
    // A moment's pause after pressing the keys, as a person makes before speaking.
    QTest::qWait(300);

    // A quiet room before, under and after the question, as a real microphone hears it: the recognizer calibrates
    // on it.
    const auto speech = SpokenTestAudio::readWav(qEnvironmentVariable("PEMO_TEST_SPEECH_WAV"));
    ASSERT_TRUE(speech);
    const QString played = directory.filePath(QStringLiteral("question.wav"));
    const SpokenTestAudio::Recording question = SpokenTestAudio::withRoomTone(*speech, 1.0);
    ASSERT_TRUE(SpokenTestAudio::writeWav(played, question));
    const double playedSeconds = double(question.pcm16.size() / 2) / question.sampleRate;
    const double heardBefore = microphone.heardSeconds();
    QProcess player;
    player.start(QStringLiteral("paplay"), { played });
    ASSERT_TRUE(player.waitForStarted(20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 20000));
    // The microphone hears what is played a little later: the recording has reached dictation whole.
    ASSERT_TRUE(QTest::qWaitFor([&] { return microphone.heardSeconds() - heardBefore >= playedSeconds; }, 20000));
    const QList<double> history = manager.recordedAudioPowerHistory();
    EXPECT_GT(*std::max_element(history.begin(), history.end()), 0.1) << "the level meter heard the speech";

    manager.stopPushToTalk(BuddyDictationStartSource::keyboardShortcut);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !engine.isRunning(); }, 20000)) << "the microphone stops once drained";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !submitted.isEmpty(); }, 15000));
    EXPECT_EQ(submitted, QStringList { QStringLiteral("hello pemo where is the terminal") });
    EXPECT_FALSE(manager.isDictationInProgress());
}
