// Quitting a signed-in Pemo that recorded a question and spoke the answer: the process ends with status 0 every time,
// and no PulseAudio connection or stream is torn down by a thread that races the sound server's loop for it (libpulse
// aborts the process when it meets one, now and then). A watch loaded into the process reports every such teardown;
// PEMO_QUIT_LOOP sets how many quits in a row (one by default; more outside CI).

#include "app/PemoPushToTalkXvfbTest.h"
#include "support/SpokenTestAudio.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <iostream>

using InstalledPemo::waitMs;
using XvfbDesktop::xdotool;

namespace {

QString contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST_F(PemoPushToTalkXvfbTest, ASignedInPemoThatRecordedAndSpokeQuitsCleanlyWithItsSoundLoopsLeftAlone)
{
    const auto speech = SpokenTestAudio::readWav(qEnvironmentVariable("PEMO_TEST_SPEECH_WAV"));
    ASSERT_TRUE(speech);
    const QString question = scratch.filePath(QStringLiteral("question.wav"));
    ASSERT_TRUE(SpokenTestAudio::writeWav(question, SpokenTestAudio::withRoomTone(*speech, 0.5)));
    backend.setChatStream({ FakeBackendServer::textStream({ QStringLiteral("there it is [POINT:none]") }) });

    QProcessEnvironment watched = environment;
    watched.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PEMO_PULSE_LOOP_WATCH));
    // The watch is loaded before the sanitizers' runtime, which would otherwise refuse to start.
    watched.insert(QStringLiteral("ASAN_OPTIONS"),
        qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    const int quits = std::max(1, qEnvironmentVariableIntValue("PEMO_QUIT_LOOP"));
    const QString code = prepareReturningUserSigningIn();
    for (int quit = 1; quit <= quits; ++quit) {
        SCOPED_TRACE(quit);
        const QString report = scratch.filePath(QStringLiteral("pulse-watch-%1.txt").arg(quit));
        watched.insert(QStringLiteral("PEMO_PULSE_WATCH_REPORT"), report);
        // The first start signs in through the browser's callback; the later ones restore the session.
        PemoProcess pemo(executable, watched,
            quit == 1 ? QStringList { QStringLiteral("pemo://auth-callback?code=") + code } : QStringList());
        ASSERT_TRUE(pemo.process().waitForStarted(waitMs)) << pemo.tail();
        const qint64 pid = pemo.process().processId();
        const qsizetype chats = backend.requests(QStringLiteral("/chat")).size();
        const qsizetype speeches = backend.requests(QStringLiteral("/tts")).size();

        // Holding the keys records only for a signed-in user; the answer is spoken.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                xdotool({ QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("Alt_L") });
                if (QTest::qWaitFor([&] { return hasSoundStream(QStringLiteral("source-outputs"), pid); }, 2000)) {
                    return true;
                }
                xdotool({ QStringLiteral("keyup"), QStringLiteral("Alt_L"), QStringLiteral("Control_L") });
                return false;
            },
            waitMs))
            << "the microphone records\n"
            << pemo.tail();
        QProcess player;
        player.start(QStringLiteral("paplay"), { question });
        ASSERT_TRUE(player.waitForStarted(waitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, waitMs));
        xdotool({ QStringLiteral("keyup"), QStringLiteral("Alt_L"), QStringLiteral("Control_L") });
        ASSERT_TRUE(QTest::qWaitFor([&] { return backend.requests(QStringLiteral("/chat")).size() > chats; }, waitMs))
            << pemo.tail();
        ASSERT_TRUE(QTest::qWaitFor([&] { return backend.requests(QStringLiteral("/tts")).size() > speeches; }, waitMs))
            << pemo.tail();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasSoundStream(QStringLiteral("sink-inputs"), pid); }, waitMs))
            << "the answer is played\n"
            << pemo.tail();
        // Every other quit comes while the answer still plays, the rest once it has ended.
        if (quit % 2 == 0) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !hasSoundStream(QStringLiteral("sink-inputs"), pid); }, waitMs))
                << pemo.tail();
        }

        ::kill(pid_t(pid), SIGTERM);
        ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
        EXPECT_EQ(pemo.process().exitStatus(), QProcess::NormalExit) << pemo.tail();
        EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
        EXPECT_TRUE(pemo.output().contains(QStringLiteral("🎯 Pemo: Quit"))) << pemo.tail();
        const QString watch = contentsOf(report);
        EXPECT_TRUE(watch.contains(QStringLiteral("context made on a threaded loop")))
            << "watched: " << watch.toStdString();
        EXPECT_FALSE(watch.contains(QStringLiteral("unlocked"))) << watch.toStdString() << pemo.tail();
        if (quits > 1) {
            std::cout << "quit " << quit << " of " << quits << ": status " << pemo.process().exitCode() << std::endl;
        }
    }
}
