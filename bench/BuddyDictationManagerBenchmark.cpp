// Dictation on the on-device path: the time from a key-down transition to the microphone capturing (through the
// shortcut monitor, the dictation start, the permissions and the real QAudioSource; needs a sound server with an
// input), and the recognizer's decode time as a fraction of the audio's length.

#include "core/Async.h"
#include "core/UserDefaults.h"
#include "platform/KeyEventSource.h"
#include "platform/linux/LinuxDictationPermissions.h"
#include "platform/linux/QtAudioCaptureEngine.h"
#include "voice/BuddyDictationManager.h"
#include "voice/BuddyPCM16AudioConverter.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"
#include "voice/OnDeviceSpeechTranscriptionProvider.h"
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

#include <atomic>
#include <benchmark/benchmark.h>

namespace {

// Key events injected in-process, as the X11 source would deliver them.
class ScriptedKeyEventSource final : public KeyEventSource
{
public:
    bool isAccessibilityTrusted() override { return true; }
    bool isInputMonitoringAllowed() override { return true; }
    StartResult start() override
    {
        m_running = true;
        return StartResult::started;
    }
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }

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

constexpr quint64 kControl = 0x40000;
constexpr quint64 kOption = 0x80000;

void keyDownToCaptureRunning(benchmark::State &state)
{
    if (QMediaDevices::defaultAudioInput().isNull()) {
        state.SkipWithError("needs a sound server with an input device");
        return;
    }
    ScriptedKeyEventSource keys;
    GlobalPushToTalkShortcutMonitor monitor(keys);
    monitor.start();
    QtAudioCaptureEngine engine;
    LinuxDictationPermissions permissions;
    auto provider = std::make_shared<OnDeviceSpeechTranscriptionProvider>();
    BuddyDictationManager manager([provider] { return provider; }, engine, permissions, Scheduler::system());

    // The push-to-talk control: a press starts a dictation, a release stops it and abandons an unfinished start.
    CancelToken startToken;
    QObject::connect(&monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher,
        [&](BuddyPushToTalkShortcut::ShortcutTransition transition) {
            if (transition == BuddyPushToTalkShortcut::ShortcutTransition::pressed) {
                startToken = CancelToken();
                spawn(&manager, [&manager, token = startToken]() -> QCoro::Task<> {
                    auto starting = manager.startPushToTalkFromKeyboardShortcut(
                        QString(), [](const QString &) {}, [](const QString &) {}, token);
                    co_await std::move(starting);
                });
            } else {
                startToken.cancel();
                manager.stopPushToTalk(BuddyDictationStartSource::keyboardShortcut);
            }
        });

    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        keys.modifiers(kControl | kOption);
        const bool running = waitFor([&] { return engine.isRunning() && !manager.isPreparingToRecord(); });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        keys.modifiers(0);
        manager.cancelCurrentDictation(false);
        if (!running || !waitFor([&] { return !manager.isDictationInProgress(); })) {
            state.SkipWithError("capture never started");
            break;
        }
    }
    monitor.stop();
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
    const qsizetype chunk = format.bytesForFrames(1024);
    for (qsizetype offset = 0; offset + chunk <= speech->first.size(); offset += chunk) {
        if (auto pcm = converter.convertToPCM16Data(format, speech->first.constData() + offset, chunk)) {
            blocks.append(*pcm);
        }
    }
    qsizetype samples = 0;
    for (const QByteArray &block : blocks) {
        samples += block.size() / 2;
    }
    const double audioSeconds = double(samples) / 16000.0;
    double decodeSeconds = 0;
    QString text;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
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
    state.counters["decode_fraction_of_audio"] = decodeSeconds / double(state.iterations()) / audioSeconds;
    state.SetLabel(text.toStdString());
}

} // namespace

BENCHMARK(keyDownToCaptureRunning)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(decodeTimeAsFractionOfAudio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir directory;
    UserDefaults::setStandard(std::make_shared<UserDefaults>(directory.filePath(QStringLiteral("Pemo.conf"))));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
