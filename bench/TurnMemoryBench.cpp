// Resident memory around one turn's local work on the on-device path: after start, after one dictation (the
// on-device model loaded, a spoken question decoded) and one capture of every display with its request body,
// and after the quiet period in which the model and the grabber's buffers are given back. Real time throughout:
// the run takes about two and a half minutes. Needs an X server and a sound server with an input, as
// scripts/xvfb-suite provides (keep a stream playing into its virtual speaker, see
// BuddyDictationManagerBenchmark.cpp), and pocketsphinx-en-us.
//     bench_TurnMemoryBench

#include "companion/ClaudeAPI.h"
#include "companion/CompanionScreenCapture.h"
#include "core/Async.h"
#include "core/UserDefaults.h"
#include "platform/linux/LinuxDictationPermissions.h"
#include "platform/linux/QtAudioCaptureEngine.h"
#include "platform/linux/X11DisplayProvider.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "voice/BuddyDictationManager.h"
#include "voice/OnDeviceSpeechRecognizer.h"
#include "voice/OnDeviceSpeechTranscriptionProvider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

void runFor(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QTemporaryDir directory;
    UserDefaults::setStandard(std::make_shared<UserDefaults>(directory.filePath(QStringLiteral("Pemo.conf"))));

    X11DisplayProvider displays;
    auto grabber = std::make_shared<X11ScreenGrabber>();
    QtAudioCaptureEngine engine;
    LinuxDictationPermissions permissions;
    auto recognizer = std::make_shared<OnDeviceSpeechRecognizer>(PocketSphinxDecoder::Model::installedEnglish());
    auto provider = std::make_shared<OnDeviceSpeechTranscriptionProvider>(recognizer);
    BuddyDictationManager dictation([provider] { return provider; }, engine, permissions, Scheduler::system());
    ClaudeAPI client(QStringLiteral("http://127.0.0.1:9/chat"), QStringLiteral("claude-sonnet-4-6"), {});
    CompanionScreenCapture::warmUp(grabber);
    runFor(std::chrono::seconds(2));
    const double atStart = residentMegabytes();

    // One turn: a dictation of a few seconds, then the capture and the request body.
    QString transcript;
    spawn(&dictation, [&]() -> QCoro::Task<> {
        auto starting = dictation.startPushToTalkFromKeyboardShortcut(
            QString(), [](const QString &) {}, [&](const QString &text) { transcript = text; });
        co_await std::move(starting);
    });
    runFor(std::chrono::seconds(3));
    dictation.stopPushToTalk(BuddyDictationStartSource::keyboardShortcut);
    waitFor([&] { return !dictation.isDictationInProgress(); }, std::chrono::seconds(10));
    bool captured = false;
    qsizetype bodyBytes = 0;
    spawn(&dictation, [&]() -> QCoro::Task<> {
        const QList<CompanionScreenCapture> captures = co_await CompanionScreenCapture::captureAllScreens(displays, grabber);
        QList<ClaudeAPI::Image> images;
        for (const CompanionScreenCapture &capture : captures) {
            images.append({ capture.imageData, capture.label });
        }
        bodyBytes = client.requestBody(images, QStringLiteral("system prompt"), {}, transcript, 320).size();
        captured = true;
    });
    waitFor([&] { return captured; }, std::chrono::seconds(20));
    runFor(std::chrono::seconds(1));
    const double afterTurn = residentMegabytes();
    const bool modelWasLoaded = recognizer->isModelLoaded();

    // The quiet period: the model goes after two minutes without dictation, the grabber's buffers after one.
    runFor(BuddyDictationManager::idleResourceReleaseDelay + std::chrono::seconds(5));
    const double afterQuiet = residentMegabytes();

    std::printf("resident memory (MB): after start %.1f, after one turn %.1f (model loaded: %s, body %lld KB, "
                "captured: %s), after the quiet period %.1f (model loaded: %s)\n",
        atStart, afterTurn, modelWasLoaded ? "yes" : "no", static_cast<long long>(bodyBytes / 1024),
        captured ? "yes" : "no", afterQuiet, recognizer->isModelLoaded() ? "yes" : "no");
    return 0;
}
