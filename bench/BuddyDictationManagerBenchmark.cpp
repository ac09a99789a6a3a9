// Dictation: the time from a key-down transition to the first microphone audio reaching the dictation's session
// (through the shortcut monitor, the dictation start, the permissions and the real QAudioSource; needs a sound
// server with an input, as scripts/xvfb-suite provides), and the on-device recognizer's decode time as a fraction
// of the audio's length. A microphone delivers audio all the time; the harness's virtual one (a null sink's
// monitor) hands audio over in blocks of up to two seconds while nothing plays into the sink, so keep a
// low-latency stream playing while measuring:  paplay --latency-msec=10 --raw /dev/zero &

#include "core/Async.h"
#include "core/UserDefaults.h"
#include "platform/KeyEventSource.h"
#include "platform/linux/LinuxDictationPermissions.h"
#include "platform/linux/QtAudioCaptureEngine.h"
#include "voice/BuddyDictationManager.h"
#include "voice/BuddyPCM16AudioConverter.h"
#include "voice/BuddyStreamingTranscriptionSession.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"
#include "voice/PocketSphinxDecoder.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

// Key events injected in-process, as the X11 source would deliver them.
class ScriptedKeyEventSource final : public KeyEventSource
{
public:
    // Both permission checks report granted and start always succeeds, so code that consults them
    // goes ahead with no real keyboard hook; m_running only mirrors start and stop.
    bool isAccessibilityTrusted() override { return true; }
    bool isInputMonitoringAllowed() override { return true; }
    StartResult start() override
    {
        m_running = true;
        return StartResult::started;
    }
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }

    // Emits one flagsChanged event carrying the whole modifier mask: the loop presses with
    // modifiers(kControl | kOption) and releases with modifiers(0).
    void modifiers(quint64 flags)
    {
        KeyboardEvent event;
        event.type = KeyboardEvent::Type::flagsChanged;
        event.modifierFlags = flags;
        Q_EMIT keyEvent(event);
    }

private:
    bool m_running = false;
};

// Pumps the Qt event loop in slices of at most 1 ms until done() holds, and returns false once
// more than `milliseconds` have passed. done is checked first, so a condition that is already true
// returns at once. With a done that is never true, it serves as a pause that keeps events flowing.
bool waitFor(const std::function<bool()> &done, int milliseconds = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Modifier-flag bits sent through ScriptedKeyEventSource; the loop expects this pair to make the
// monitor publish a pressed transition.
constexpr quint64 kControl = 0x40000;
constexpr quint64 kOption = 0x80000;

// A back end that only notes when the first audio arrives.
class FirstAudioSession final : public BuddyStreamingTranscriptionSession
{
public:
    // Keeps references to the benchmark's counter and clock, so both must outlive every session.
    explicit FirstAudioSession(std::atomic<qint64> &firstAudioAt, const QElapsedTimer &clock)
        : m_firstAudioAt(firstAudioAt)
        , m_clock(clock)
    {
    }
    double finalTranscriptFallbackDelaySeconds() const override { return 0.1; }
    // compare_exchange_strong replaces only -1, so the first buffer after the loop's reset records
    // its time and later buffers leave it alone. The counter is atomic, so the loop can poll it
    // while buffers arrive.
    void appendAudioBuffer(const QAudioBuffer &) override
    {
        qint64 none = -1;
        m_firstAudioAt.compare_exchange_strong(none, m_clock.nsecsElapsed());
    }
    void requestFinalTranscript() override { }
    void cancel() override { }

private:
    std::atomic<qint64> &m_firstAudioAt;
    const QElapsedTimer &m_clock;
};

class FirstAudioProvider final : public BuddyTranscriptionProvider
{
public:
    FirstAudioProvider(std::atomic<qint64> &firstAudioAt, const QElapsedTimer &clock)
        : m_firstAudioAt(firstAudioAt)
        , m_clock(clock)
    {
    }
    QString displayName() const override { return QStringLiteral("First audio"); }
    bool requiresSpeechRecognitionPermission() const override { return false; }
    bool isConfigured() const override { return true; }
    std::optional<QString> unavailableExplanation() const override { return std::nullopt; }
    QCoro::Task<std::shared_ptr<BuddyStreamingTranscriptionSession>> startStreamingSession(
        QStringList, TextCallback, TextCallback, ErrorCallback, CancelToken) override
    {
        // Each start gets a new session that shares the same counter and clock, so every
        // iteration's dictation reports into the one value the loop polls.
        co_return std::make_shared<FirstAudioSession>(m_firstAudioAt, m_clock);
    }

private:
    std::atomic<qint64> &m_firstAudioAt;
    const QElapsedTimer &m_clock;
};

void keyDownToFirstAudio(benchmark::State &state)
{
    // Without a default input the real capture engine could never deliver audio, so the benchmark
    // is skipped instead of timing out 20 times.
    if (QMediaDevices::defaultAudioInput().isNull()) {
        state.SkipWithError("needs a sound server with an input device");
        return;
    }
    ScriptedKeyEventSource keys;
    GlobalPushToTalkShortcutMonitor monitor(keys);
    monitor.start();
    QtAudioCaptureEngine engine;
    LinuxDictationPermissions permissions;
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> firstAudioAt { -1 };
    auto provider = std::make_shared<FirstAudioProvider>(firstAudioAt, clock);
    // The factory returns the same provider on every call.
    BuddyDictationManager manager([provider] { return provider; }, engine, permissions, Scheduler::system());

    // The push-to-talk control: a press starts a dictation, a release stops it and abandons an unfinished start.
    CancelToken startToken;
    QObject::connect(&monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher,
        [&](BuddyPushToTalkShortcut::ShortcutTransition transition) {
            if (transition == BuddyPushToTalkShortcut::ShortcutTransition::pressed) {
                // Each press gets a fresh token, and the coroutine captures it by value, so a
                // release cancels only this start, and cancelling an older press cannot touch it.
                startToken = CancelToken();
                spawn(&manager, [&manager, token = startToken]() -> QCoro::Task<> {
                    auto starting = manager.startPushToTalkFromKeyboardShortcut(
                        QString(), [](const QString &) {}, [](const QString &) {}, token);
                    co_await std::move(starting);
                });
            } else {
                // Cancels an unfinished start first, then stops whatever dictation did start.
                startToken.cancel();
                manager.stopPushToTalk(BuddyDictationStartSource::keyboardShortcut);
            }
        });

    std::vector<double> times;
    for (auto _ : state) {
        // Reset before the key-down, so the session's compare-exchange records this iteration's
        // first buffer rather than keeping an older time.
        firstAudioAt = -1;
        const qint64 keyDown = clock.nsecsElapsed();
        keys.modifiers(kControl | kOption);
        const bool arrived = waitFor([&] { return firstAudioAt.load() >= 0; });
        // For example, a key-down at 5,000,000,000 ns and first audio at 5,042,000,000 ns give
        // 0.042 s, stored below as 42 ms. On a timeout the value is meaningless, so the reported
        // time is the 3 s limit instead.
        const double seconds = double(firstAudioAt.load() - keyDown) / 1e9;
        state.SetIterationTime(arrived ? seconds : 3.0);
        keys.modifiers(0);
        // The next iteration waits until the manager reports no dictation in progress, so a
        // lingering one cannot deliver the next iteration's "first" audio.
        manager.cancelCurrentDictation(false);
        if (!arrived || !waitFor([&] { return !manager.isDictationInProgress(); })) {
            state.SkipWithError("no audio arrived");
            break;
        }
        times.push_back(seconds * 1000.0);
        // A pause between questions, as a person makes.
        waitFor([] { return false; }, 200);
    }
    monitor.stop();
    if (!times.empty()) {
        // Taken before sorting: the first iteration's latency, which includes any one-time
        // start-up of the audio path.
        state.counters["first_ms"] = times.front();
        std::sort(times.begin(), times.end());
        // With the 20 iterations set below, index 10 is the upper of the two middle values.
        state.counters["median_ms"] = times.at(times.size() / 2);
    }
}

// The samples of espeak-ng speaking `text`, at its own rate.
std::optional<std::pair<QByteArray, int>> speak(const QString &text)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("speech.wav"));
    QProcess process;
    process.start(QStringLiteral("espeak-ng"),
        { QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"), path, text });
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray wav = file.readAll();
    if (wav.size() <= 44) {
        return std::nullopt;
    }
    // Assumes the canonical 44-byte WAV header: samples follow it, and the sample rate is the
    // little-endian 32-bit field at byte 24. Output of 44 bytes or less gives nullopt.
    return std::make_pair(wav.mid(44), int(qFromLittleEndian<quint32>(wav.constData() + 24)));
}

void decodeTimeAsFractionOfAudio(benchmark::State &state)
{
    const auto speech
        = speak(QStringLiteral("hello, where is the terminal? open the browser and show me the settings"));
    PocketSphinxDecoder decoder;
    if (!speech || !decoder.load(PocketSphinxDecoder::Model::installedEnglish())) {
        state.SkipWithError("needs espeak-ng and pocketsphinx-en-us");
        return;
    }
    QAudioFormat format;
    format.setSampleRate(speech->second);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // Converted once, as the capture thread does before handing audio to the decoder.
    BuddyPCM16AudioConverter converter(16000);
    QList<QByteArray> blocks;
    // 1,024 mono 16-bit frames are 2,048 bytes. A trailing partial chunk is dropped: 100,000 bytes
    // give 48 blocks (98,304 bytes), and the last 1,696 bytes are never decoded.
    const qsizetype chunk = format.bytesForFrames(1024);
    for (qsizetype offset = 0; offset + chunk <= speech->first.size(); offset += chunk) {
        // A block the converter cannot produce is left out, and audioSeconds then counts only the
        // blocks kept.
        if (auto pcm = converter.convertToPCM16Data(format, speech->first.constData() + offset, chunk)) {
            blocks.append(*pcm);
        }
    }
    qsizetype samples = 0;
    for (const QByteArray &block : blocks) {
        // Two bytes per 16-bit mono sample at the converter's 16 kHz.
        samples += block.size() / 2;
    }
    const double audioSeconds = double(samples) / 16000.0;
    double decodeSeconds = 0;
    QString text;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Each iteration decodes the whole utterance from the same converted blocks, so only the
        // decoder's work is timed.
        decoder.startUtterance();
        for (const QByteArray &block : blocks) {
            decoder.process(block);
        }
        text = decoder.endUtterance().value_or(QString());
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        decodeSeconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["audio_seconds"] = audioSeconds;
    // Mean decode time divided by the audio's length: 0.5 s per iteration for 5 s of speech gives
    // 0.1, and anything under 1 decodes faster than real time.
    state.counters["decode_fraction_of_audio"] = decodeSeconds / double(state.iterations()) / audioSeconds;
    state.SetLabel(text.toStdString());
}

} // namespace

// UseManualTime makes the reported time the value passed to SetIterationTime, not the loop's wall
// time, which includes the 200 ms pauses and the waits for teardown.
BENCHMARK(keyDownToFirstAudio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(decodeTimeAsFractionOfAudio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir directory;
    // Settings are pointed at a file in a temporary directory that is removed when main returns.
    // This is set before any benchmark runs, so the dictation code never reads or writes the
    // user's own configuration.
    UserDefaults::setStandard(std::make_shared<UserDefaults>(directory.filePath(QStringLiteral("Pemo.conf"))));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
