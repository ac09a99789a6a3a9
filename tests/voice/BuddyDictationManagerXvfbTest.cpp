// Dictation end to end on the harness's sound server: the real QAudioSource hears a spoken recording played into
// the virtual speaker, and the on-device provider turns it into the submitted text.

#include "core/Async.h"
#include "platform/linux/LinuxDictationPermissions.h"
#include "platform/linux/QtAudioCaptureEngine.h"
#include "support/SpokenTestAudio.h"
#include "support/TestEnvironment.h"
#include "voice/BuddyDictationManager.h"
#include "voice/OnDeviceSpeechTranscriptionProvider.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

namespace {

bool hasSoundServer()
{
    return !qEnvironmentVariableIsEmpty("PEMO_TEST_SPEECH_WAV") && !QMediaDevices::defaultAudioInput().isNull();
}

} // namespace

TEST(QtAudioCaptureEngineXvfb, DeliversBuffersOf1024FramesOnItsOwnThread)
{
    if (!hasSoundServer()) {
        GTEST_SKIP() << "needs the virtual microphone of scripts/xvfb-suite";
    }
    QtAudioCaptureEngine engine;
    std::mutex mutex;
    std::set<qsizetype> frameCounts;
    std::atomic<int> buffers { 0 };
    std::atomic<bool> onMainThread { false };
    QThread *mainThread = QThread::currentThread();
    engine.installTap(1024, [&](const QAudioBuffer &buffer) {
        std::lock_guard lock(mutex);
        frameCounts.insert(buffer.frameCount());
        onMainThread = onMainThread || QThread::currentThread() == mainThread;
        ++buffers;
    });
    ASSERT_EQ(engine.start(), std::nullopt);
    EXPECT_TRUE(engine.isRunning());
    EXPECT_TRUE(engine.captureFormat().isValid());
    EXPECT_TRUE(QTest::qWaitFor([&] { return buffers.load() >= 5; }, 20000));
    engine.stop();
    engine.removeTap();
    const int after = buffers.load();
    QTest::qWait(100);
    EXPECT_EQ(buffers.load(), after) << "nothing arrives after stop and removeTap";
    std::lock_guard lock(mutex);
    EXPECT_EQ(frameCounts, std::set<qsizetype> { 1024 });
    EXPECT_FALSE(onMainThread.load());
}

TEST(QtAudioCaptureEngineXvfb, SoundMadeJustBeforeTheDrainReachesTheTap)
{
    if (!hasSoundServer()) {
        GTEST_SKIP() << "needs the virtual microphone of scripts/xvfb-suite";
    }
    QtAudioCaptureEngine engine;
    std::mutex mutex;
    float loudest = 0;
    std::atomic<int> buffers { 0 };
    engine.installTap(1024, [&](const QAudioBuffer &buffer) {
        const QAudioFormat format = buffer.format();
        const auto *bytes = buffer.constData<char>();
        float peak = 0;
        for (qsizetype frame = 0; frame < buffer.frameCount(); ++frame) {
            peak = std::max(peak, std::abs(format.normalizedSampleValue(bytes + frame * format.bytesPerFrame())));
        }
        std::lock_guard lock(mutex);
        loudest = std::max(loudest, peak);
        ++buffers;
    });
    ASSERT_EQ(engine.start(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return buffers.load() >= 5; }, 20000));

    // Quiet, then a short loud click at the very end: the last thing said before the keys go up.
    SpokenTestAudio::Recording click;
    click.sampleRate = 48000;
    const int quietSamples = 48000 / 2;
    const int clickSamples = 48000 / 100;
    click.pcm16 = QByteArray((quietSamples + clickSamples) * 2, '\0');
    auto *samples = reinterpret_cast<qint16 *>(click.pcm16.data());
    for (int i = 0; i < clickSamples; ++i) {
        samples[quietSamples + i] = (i / 24) % 2 == 0 ? 30000 : -30000;
    }
    QTemporaryDir directory;
    const QString played = directory.filePath(QStringLiteral("click.wav"));
    ASSERT_TRUE(SpokenTestAudio::writeWav(played, click));
    {
        std::lock_guard lock(mutex);
        loudest = 0;
    }
    QProcess player;
    player.start(QStringLiteral("paplay"), { played });
    ASSERT_TRUE(player.waitForStarted(20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 20000));

    bool drained = false;
    engine.drainAndStop([&] { drained = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return drained; }, 20000));
    EXPECT_FALSE(engine.isRunning());
    engine.removeTap();
    std::lock_guard lock(mutex);
    EXPECT_GT(loudest, 0.5f) << "the click played just before the drain reached the tap";
}

TEST(BuddyDictationManagerXvfb, ASpokenQuestionThroughTheMicrophoneBecomesTheSubmittedTranscript)
{
    if (!hasSoundServer()) {
        GTEST_SKIP() << "needs the virtual microphone of scripts/xvfb-suite";
    }
    QTemporaryDir directory;
    const auto model = SpokenTestAudio::smallGrammarModel(directory);
    if (!model || !model->isInstalled()) {
        GTEST_SKIP() << "needs pocketsphinx-en-us";
    }
    TestEnvironment environment;
    QtAudioCaptureEngine engine;
    LinuxDictationPermissions permissions;
    auto provider = std::make_shared<OnDeviceSpeechTranscriptionProvider>(*model);
    BuddyDictationManager manager([provider] { return provider; }, engine, permissions, Scheduler::system());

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
    ASSERT_TRUE(SpokenTestAudio::writeWav(played, SpokenTestAudio::withRoomTone(*speech, 1.0)));
    QProcess player;
    player.start(QStringLiteral("paplay"), { played });
    ASSERT_TRUE(player.waitForStarted(20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 20000));
    const QList<double> history = manager.recordedAudioPowerHistory();
    EXPECT_GT(*std::max_element(history.begin(), history.end()), 0.1) << "the level meter heard the speech";
    QTest::qWait(400);

    manager.stopPushToTalk(BuddyDictationStartSource::keyboardShortcut);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !engine.isRunning(); }, 20000)) << "the microphone stops once drained";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !submitted.isEmpty(); }, 15000));
    EXPECT_EQ(submitted, QStringList { QStringLiteral("hello pemo where is the terminal") });
    EXPECT_FALSE(manager.isDictationInProgress());
}
