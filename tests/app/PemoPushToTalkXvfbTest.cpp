#include "app/PemoPushToTalkXvfbTest.h"

#include "account/AuthClientFactory.h"
#include "account/PKCE.h"
#include "app/MenuBarPanelManager.h"
#include "core/UserDefaults.h"
#include "permissions/AppInstallLocationManager.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/QtAudioCaptureEngine.h"
#include "platform/linux/X11CursorLocator.h"
#include "support/CountedMicrophone.h"
#include "support/FakeFeedbackFormServer.h"
#include "support/ScreenPixels.h"
#include "support/SpokenTestAudio.h"
#include "support/xvfb/LiveAccessibility.h"
#include "voice/PocketSphinxDecoder.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include <csignal>
#include <iostream>
#include <memory>

using namespace PemoOnScreen;
using InstalledPemo::waitMs;
using XvfbDesktop::xdotool;

bool hasSoundStream(const QString &kind, qint64 pid)
{
    const QString owner = QStringLiteral("application.process.id = \"%1\"").arg(pid);
    return run(QStringLiteral("pactl"), { QStringLiteral("list"), kind }).contains(owner);
}

namespace {

// Whether the process `pid` has the recogniser's library mapped.
bool mapsRecognizer(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libpocketsphinx");
}

} // namespace

TEST_F(PemoPushToTalkXvfbTest, SignedInThroughTheBrowserAQuestionSpokenWhileTheKeysAreHeldIsAnsweredAndPointedAt)
{
    // The question with a quiet room around and under it, as a real microphone hears it.
    const auto speech = SpokenTestAudio::readWav(qEnvironmentVariable("PEMO_TEST_SPEECH_WAV"));
    ASSERT_TRUE(speech);
    const QString question = scratch.filePath(QStringLiteral("question.wav"));
    ASSERT_TRUE(SpokenTestAudio::writeWav(question, SpokenTestAudio::withRoomTone(*speech, 1.0)));
    backend.setChatStream({ FakeBackendServer::textStream(
        { QStringLiteral("that's your terminal "), QStringLiteral("[POINT:1000,200:terminal]") }) });

    // The pointer rests far from where the answer will point, so the buddy following it is not taken for the
    // pointing one. The browser hands the sign-in callback to the first launch.
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("800") });
    const QString code = prepareReturningUserSigningIn();
    PemoProcess pemo(executable, environment, { QStringLiteral("pemo://auth-callback?code=") + code });
    ASSERT_TRUE(pemo.process().waitForStarted(waitMs)) << pemo.tail();
    const qint64 pid = pemo.process().processId();
    ASSERT_TRUE(QTest::qWaitFor([this] { return codeExchanges() == 1; }, waitMs)) << pemo.tail();
    ASSERT_TRUE(QTest::qWaitFor([] { return ScreenPixels::showsBuddyBlue(QRect(300, 800, 80, 80)); }, waitMs))
        << "the buddy follows the pointer\n"
        << pemo.tail();
    EXPECT_FALSE(mapsRecognizer(pid)) << "the recogniser's libraries wait for the first question";

    // Holds Control+Alt, says the question once the microphone is recording, and lets go.
    xdotool({ QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("Alt_L") });
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasSoundStream(QStringLiteral("source-outputs"), pid); }, waitMs))
        << "the microphone is recording\n"
        << pemo.tail();
    QTest::qWait(300); // a moment's pause after pressing the keys, as a person makes before speaking
    // A second listener on the microphone hears what pemo hears, as soon as pemo does.
    QtAudioCaptureEngine listenerMicrophone;
    CountedMicrophone listener(listenerMicrophone);
    listener.installTap(1024, [](const QAudioBuffer &) {});
    ASSERT_EQ(listener.start(), std::nullopt);
    const auto played = SpokenTestAudio::readWav(question);
    ASSERT_TRUE(played);
    QProcess player;
    player.start(QStringLiteral("paplay"), { question });
    ASSERT_TRUE(player.waitForStarted(waitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, waitMs));
    // The recording has come through the microphone whole.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return listener.heardSeconds() >= double(played->pcm16.size() / 2) / played->sampleRate; }, waitMs));
    listener.stop();
    listener.removeTap();
    xdotool({ QStringLiteral("keyup"), QStringLiteral("Alt_L"), QStringLiteral("Control_L") });

    // The transcript and a shot of every display go to "/chat" under the session the browser sign-in opened.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !backend.requests(QStringLiteral("/chat")).isEmpty(); }, waitMs))
        << pemo.tail();
    const RecordedRequest chatRequest = backend.requests(QStringLiteral("/chat")).first();
    EXPECT_TRUE(auth.sessionOfBearer(chatRequest).has_value()) << "the access token of the signed-in session";
    const QJsonArray content = FakeBackendServer::questionContent(chatRequest.body);
    int jpegs = 0;
    for (const QJsonValue &part : content) {
        jpegs += part.toObject().value(QStringLiteral("source")).toObject().value(QStringLiteral("media_type"))
            == QStringLiteral("image/jpeg");
    }
    EXPECT_EQ(jpegs, qsizetype(QGuiApplication::screens().size()));
    // The full English model hears the synthetic voice only roughly; what matters here is that words arrive.
    const QString transcript = content.last().toObject().value(QStringLiteral("text")).toString();
    EXPECT_FALSE(transcript.trimmed().isEmpty());
    EXPECT_TRUE(mapsRecognizer(pid));
    std::cout << "heard: \"" << transcript.toStdString() << '"' << std::endl;

    // The reply is spoken and the buddy flies to the point: (1000, 200) of a 1280x720 shot of the 1920x1080
    // display is (1500, 300) on screen.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !backend.requests(QStringLiteral("/tts")).isEmpty(); }, waitMs))
        << pemo.tail();
    EXPECT_TRUE(QTest::qWaitFor([&] { return hasSoundStream(QStringLiteral("sink-inputs"), pid); }, waitMs))
        << "the reply is played\n"
        << pemo.tail();
    EXPECT_TRUE(QTest::qWaitFor([] { return ScreenPixels::showsBuddyBlue(QRect(1484, 284, 56, 56)); }, waitMs))
        << "the buddy is drawn at the point";

    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
}

// A Spanish user of the on-device recogniser, which understands English only, holds Control+Alt, speaks and lets go:
// nothing is sent, and Pemo says why with the system voice and shows it, in Spanish, where the user looks (the home
// tab of the main window, open since the launch) and in the tray panel.
TEST_F(PemoPushToTalkXvfbTest, ASpanishQuestionToTheOnDeviceRecogniserIsToldWhyAloudOnHomeAndInThePanel)
{
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    const auto speech = SpokenTestAudio::readWav(qEnvironmentVariable("PEMO_TEST_SPEECH_WAV"));
    ASSERT_TRUE(speech);
    const QString question = scratch.filePath(QStringLiteral("question.wav"));
    ASSERT_TRUE(SpokenTestAudio::writeWav(question, SpokenTestAudio::withRoomTone(*speech, 1.0)));

    xdotool({ QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("800") });
    const QString code = prepareReturningUserSigningIn();
    UserDefaults defaults = applicationDefaults();
    defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish"));
    defaults.setBoolean(QStringLiteral("hasCompletedRedesignOnboarding"), true);
    defaults.sync();
    PemoProcess pemo(executable, environment, { QStringLiteral("pemo://auth-callback?code=") + code });
    ASSERT_TRUE(pemo.process().waitForStarted(waitMs)) << pemo.tail();
    const qint64 pid = pemo.process().processId();
    ASSERT_TRUE(QTest::qWaitFor([this] { return codeExchanges() == 1; }, waitMs)) << pemo.tail();
    ASSERT_TRUE(QTest::qWaitFor([] { return ScreenPixels::showsBuddyBlue(QRect(300, 800, 80, 80)); }, waitMs))
        << pemo.tail();
    EXPECT_FALSE(hasSoundStream(QStringLiteral("sink-inputs"), pid)) << "nothing is being said yet";

    // Control+Alt+T is another program's shortcut: its failed dictation is not told.
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+t") });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pemo.output().contains(QStringLiteral("the keys belong to another shortcut")); }, waitMs))
        << pemo.tail();
    EXPECT_FALSE(hasSoundStream(QStringLiteral("sink-inputs"), pid)) << pemo.tail();

    // The question, asked as in English: keys held, spoken into the microphone, let go.
    xdotool({ QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("Alt_L") });
    QTest::qWait(300); // a moment's pause after pressing the keys, as a person makes before speaking
    QProcess player;
    player.start(QStringLiteral("paplay"), { question });
    ASSERT_TRUE(player.waitForStarted(waitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, waitMs));
    xdotool({ QStringLiteral("keyup"), QStringLiteral("Alt_L"), QStringLiteral("Control_L") });

    // Said aloud (the system voice: neither the model nor the reply voice is asked), and nothing sent.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hasSoundStream(QStringLiteral("sink-inputs"), pid); }, waitMs))
        << "Pemo says why\n"
        << pemo.tail();
    EXPECT_TRUE(backend.requests(QStringLiteral("/chat")).isEmpty());
    EXPECT_TRUE(backend.requests(QStringLiteral("/tts")).isEmpty());
    EXPECT_FALSE(mapsRecognizer(pid)) << "no model is loaded for a language it cannot hear";

    // Shown on the main window's home, beneath its status, and in the tray panel, in Spanish with the setting to
    // change.
    const QString reason = QStringLiteral(
        "La entrada de voz en esta computadora solo entiende inglés. Para hablar en español, Pemo necesita un servicio "
        "de transcripción en línea. En el Info.plist de Pemo, pon VoiceTranscriptionProvider en assemblyai u openai.");
    const QString title = QStringLiteral("Tu última pregunta no llegó");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, title + QStringLiteral(". ") + reason); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    const std::optional<XWindow> icon = trayIcon();
    ASSERT_TRUE(icon) << pemo.tail();
    clickAt(icon->frame.center());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return LiveAccessibility::shows(pid, title) && LiveAccessibility::shows(pid, reason); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();

    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
}
