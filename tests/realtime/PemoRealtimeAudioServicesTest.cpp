#include "platform/NullAudioOutput.h"
#include "realtime/PemoRealtimeAudioCaptureService.h"
#include "realtime/PemoRealtimeAudioPlaybackService.h"
#include "support/FakeAudioCaptureEngine.h"
#include "support/FakeAudioOutput.h"
#include "support/VirtualScheduler.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// `milliseconds` of the session's audio, each byte a different value so that order and offsets show.
QByteArray audio(int milliseconds, char seed = 0)
{
    QByteArray pcm(qsizetype(milliseconds) * 48, Qt::Uninitialized);
    for (qsizetype i = 0; i < pcm.size(); ++i) {
        pcm[i] = char(seed + i % 251);
    }
    return pcm;
}

void dropReleasedOutputs()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// "Playing" is pending audio: it holds while written audio is still being heard, and ends when the last of it
// has been, however the chunks came.
TEST(PemoRealtimeAudioPlaybackServiceTest, PlayingFollowsTheAudioStillToBeHeard)
{
    VirtualScheduler scheduler;
    int opened = 0;
    PemoRealtimeAudioPlaybackService service(
        [&] {
            ++opened;
            return std::make_unique<NullAudioOutput>(scheduler);
        },
        scheduler);
    PemoRealtimeAudioPlayerNode &node = service.audioPlayerNode();
    EXPECT_TRUE(node.isStarted());
    EXPECT_FALSE(node.isPlaying());
    EXPECT_EQ(opened, 0) << "no device is touched before audio arrives";

    service.enqueueAudioChunk(audio(1000));
    EXPECT_TRUE(node.isPlaying());
    scheduler.advance(500ms);
    service.enqueueAudioChunk(audio(500)); // heard after the first, so the end moves to 1.5 s
    scheduler.advance(999ms);
    EXPECT_TRUE(node.isPlaying());
    EXPECT_EQ(node.queuedBytes(), 48);
    scheduler.advance(1ms);
    EXPECT_FALSE(node.isPlaying());
    EXPECT_EQ(node.queuedBytes(), 0);

    // The next reply opens a new output and plays at once.
    service.enqueueAudioChunk(audio(100));
    EXPECT_TRUE(node.isPlaying());
    EXPECT_EQ(opened, 2);
    scheduler.advance(100ms);
    EXPECT_FALSE(node.isPlaying());
    dropReleasedOutputs();
}

TEST(PemoRealtimeAudioPlaybackServiceTest, ChunksReachTheOutputWholeFramesOnlyAndInOrder)
{
    VirtualScheduler scheduler;
    FakeAudioOutputs outputs;
    PemoRealtimeAudioPlaybackService service(outputs.factory(), scheduler);

    service.enqueueAudioChunk(QByteArray());
    EXPECT_TRUE(outputs.logs().isEmpty()) << "an empty chunk does nothing";
    service.enqueueAudioChunk(QByteArray(1, '\x7f'));
    EXPECT_TRUE(outputs.logs().isEmpty()) << "a single byte is no frame";

    const QByteArray first = audio(100, 1) + QByteArray(1, '\x55'); // 4,801 bytes: the last one is not played
    const QByteArray second = audio(40, 2);
    const QByteArray third = audio(20, 3);
    service.enqueueAudioChunk(first);
    service.enqueueAudioChunk(second);
    service.enqueueAudioChunk(third);
    ASSERT_EQ(outputs.logs().size(), 1);
    const auto log = outputs.logs().first();
    EXPECT_EQ(log->sampleRate, 24000);
    EXPECT_EQ(log->channelCount, 1);
    EXPECT_EQ(log->pcm, first.first(4800) + second + third);
    EXPECT_TRUE(log->writingFinished) << "the output ends by itself once everything written was heard";
    EXPECT_TRUE(service.audioPlayerNode().isPlaying());
}

TEST(PemoRealtimeAudioPlaybackServiceTest, AResetSilencesAtOnceAndTheNextChunkPlaysImmediately)
{
    VirtualScheduler scheduler;
    FakeAudioOutputs outputs;
    PemoRealtimeAudioPlaybackService service(outputs.factory(), scheduler);
    service.enqueueAudioChunk(audio(2000, 1));
    ASSERT_TRUE(service.audioPlayerNode().isPlaying());

    service.resetPlayback();
    EXPECT_FALSE(service.audioPlayerNode().isPlaying());
    EXPECT_TRUE(service.audioPlayerNode().isStarted());
    EXPECT_EQ(outputs.logs().first()->stops, 1);
    EXPECT_TRUE(outputs.logs().first()->destroyed);

    const QByteArray next = audio(100, 2);
    service.enqueueAudioChunk(next);
    EXPECT_TRUE(service.audioPlayerNode().isPlaying());
    ASSERT_EQ(outputs.logs().size(), 2);
    EXPECT_EQ(outputs.logs().last()->pcm, next);
}

TEST(PemoRealtimeAudioPlaybackServiceTest, AStoppedNodeKeepsNewAudioUntilItPlaysAgain)
{
    VirtualScheduler scheduler;
    FakeAudioOutputs outputs;
    PemoRealtimeAudioPlaybackService service(outputs.factory(), scheduler);
    PemoRealtimeAudioPlayerNode &node = service.audioPlayerNode();
    node.stop();
    node.scheduleBuffer(audio(10, 1));
    EXPECT_FALSE(node.isPlaying());
    EXPECT_TRUE(outputs.logs().isEmpty());
    EXPECT_EQ(node.queuedBytes(), 480);
    node.play();
    EXPECT_TRUE(node.isPlaying());
    EXPECT_EQ(outputs.logs().first()->pcm, audio(10, 1));
}

TEST(PemoRealtimeAudioPlaybackServiceTest, AnOutputThatRanDryOrRefusedIsReplacedByTheNextChunk)
{
    VirtualScheduler scheduler;
    FakeAudioOutputs outputs;
    int created = 0;
    const AudioOutputFactory make = outputs.factory();
    PemoRealtimeAudioPlaybackService service(
        [&] {
            std::unique_ptr<AudioOutput> output = make();
            // The second device refuses the format.
            static_cast<FakeAudioOutput *>(output.get())->setRefuseStart(++created == 2);
            return output;
        },
        scheduler);
    service.enqueueAudioChunk(audio(10, 1));
    outputs.latest()->finishPlayback();
    EXPECT_FALSE(service.audioPlayerNode().isPlaying());

    service.enqueueAudioChunk(audio(10, 2)); // refused: dropped, nothing plays
    EXPECT_FALSE(service.audioPlayerNode().isPlaying());
    scheduler.advance(PemoRealtimeAudioPlayerNode::firstOpenRetryDelay);
    service.enqueueAudioChunk(audio(10, 3)); // tried again
    EXPECT_TRUE(service.audioPlayerNode().isPlaying());
    ASSERT_EQ(outputs.logs().size(), 3);
    EXPECT_TRUE(outputs.logs()[1]->pcm.isEmpty());
    EXPECT_EQ(outputs.logs()[2]->pcm, audio(10, 3));
    dropReleasedOutputs();
}

// The backend cannot make the process hold an endless reply: audio beyond the queue's length is dropped, and
// room comes back as the device takes the queue, not as time passes (a stalled device takes nothing).
TEST(PemoRealtimeAudioPlaybackServiceTest, AudioBeyondTheQueueLengthIsDropped)
{
    VirtualScheduler scheduler;
    FakeAudioOutputs outputs;
    PemoRealtimeAudioPlaybackService service(outputs.factory(), scheduler);
    const QByteArray second = audio(1000);
    for (int i = 0; i < 301; ++i) {
        service.enqueueAudioChunk(second);
    }
    EXPECT_TRUE(outputs.latest()->isPlaying());
    EXPECT_EQ(outputs.logs().first()->pcm.size(), 300 * second.size());
    scheduler.advance(200s);
    service.enqueueAudioChunk(second);
    EXPECT_EQ(outputs.logs().first()->pcm.size(), 300 * second.size());
    outputs.latest()->consume(second.size());
    service.enqueueAudioChunk(second);
    EXPECT_EQ(outputs.logs().first()->pcm.size(), 301 * second.size());
}

TEST(PemoRealtimeAudioCaptureServiceTest, StoppingLeavesItIdleWithoutTapOrHandlers)
{
    auto engine = std::make_unique<FakeAudioCaptureEngine>();
    FakeAudioCaptureEngine *microphone = engine.get();
    PemoRealtimeAudioCaptureService service(std::move(engine));
    EXPECT_FALSE(service.isCapturing());
    EXPECT_EQ(service.audioPCM16Converter().targetAudioFormat().sampleRate(), 24000);
    EXPECT_EQ(service.audioPCM16Converter().targetAudioFormat().channelCount(), 1);

    service.stopCapture(); // never captured: nothing to stop
    EXPECT_FALSE(service.isCapturing());
    EXPECT_EQ(microphone->stopCount, 0);

    // A capture someone set up is taken down completely.
    microphone->installTap(1024, [](const QAudioBuffer &) {});
    ASSERT_FALSE(microphone->start());
    service.audioChunkHandler = [](const QByteArray &) {
    };
    service.audioPowerLevelHandler = [](double) {
    };
    service.stopCapture();
    EXPECT_FALSE(microphone->hasTap());
    EXPECT_FALSE(microphone->isRunning());
    EXPECT_EQ(microphone->stopCount, 1);
    EXPECT_FALSE(service.audioChunkHandler);
    EXPECT_FALSE(service.audioPowerLevelHandler);
    EXPECT_FALSE(service.isCapturing());

    PemoRealtimeAudioCaptureService withoutMicrophone;
    withoutMicrophone.stopCapture();
    EXPECT_FALSE(withoutMicrophone.isCapturing());
}

// A device that cannot be opened is not asked again for every chunk: audio is dropped for a while, longer after
// each failure in a row, and the first success ends the waiting.
TEST(PemoRealtimeAudioPlaybackServiceTest, AFailedOpenIsRetriedOnlyAfterAWait)
{
    VirtualScheduler scheduler;
    FakeAudioOutputs outputs;
    const AudioOutputFactory make = outputs.factory();
    bool refuse = true;
    PemoRealtimeAudioPlaybackService service(
        [&] {
            std::unique_ptr<AudioOutput> output = make();
            static_cast<FakeAudioOutput *>(output.get())->setRefuseStart(refuse);
            return output;
        },
        scheduler);
    const auto attempts = [&] {
        return outputs.logs().size();
    };
    // A second of 20-ms chunks.
    const auto flood = [&] {
        for (int i = 0; i < 50; ++i) {
            service.enqueueAudioChunk(audio(20));
            scheduler.advance(20ms);
        }
    };
    flood();
    EXPECT_EQ(attempts(), 1) << "one attempt, then a second's wait";
    flood();
    EXPECT_EQ(attempts(), 2) << "the wait over, tried again; now two seconds";
    flood();
    EXPECT_EQ(attempts(), 2);
    scheduler.advance(1s);
    refuse = false;
    service.enqueueAudioChunk(audio(20, 7));
    EXPECT_EQ(attempts(), 3);
    EXPECT_TRUE(service.audioPlayerNode().isPlaying());
    EXPECT_EQ(outputs.logs().last()->pcm, audio(20, 7));
    dropReleasedOutputs();
}
