// Proves that every service of the end-to-end harness is up: the X server, the Secret Service keyring and the
// sound server's virtual microphone.

#include "support/SpokenTestAudio.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMediaDevices>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <cmath>
#include <gtest/gtest.h>

TEST(HarnessSmoke, GrabsTheRootWindowOfTheXServer)
{
    // A grab under the offscreen platform would not touch the X server, so the test insists on xcb
    // first.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Window id 0 asks Qt for the whole screen, that is, the root window.
    const QImage image = screen->grabWindow(0).toImage();
    ASSERT_FALSE(image.isNull());
    // The grab is in device pixels, so the logical geometry is scaled. For example, 640x480 at
    // ratio 2 must give a 1280x960 image.
    EXPECT_EQ(image.size(), screen->geometry().size() * screen->devicePixelRatio());
}

TEST(HarnessSmoke, KeyringStoresAndReturnsASecret)
{
    const QString service = QStringLiteral("com.tandrel.pemo.harness");
    const QString key = QStringLiteral("smoke");
    const QByteArray secret = QByteArrayLiteral("s3cr3t-\x01-value");

    QKeychain::WritePasswordJob write(service);
    // The job lives on the stack; with auto deletion on, it would be deleted after it finishes.
    write.setAutoDelete(false);
    write.setKey(key);
    write.setBinaryData(secret);
    QEventLoop writeLoop;
    // The loop ends on finished, whether the job succeeded or failed; the error is checked after.
    QObject::connect(&write, &QKeychain::Job::finished, &writeLoop, &QEventLoop::quit);
    write.start();
    writeLoop.exec();
    ASSERT_EQ(write.error(), QKeychain::NoError) << write.errorString().toStdString();

    QKeychain::ReadPasswordJob read(service);
    read.setAutoDelete(false);
    read.setKey(key);
    QEventLoop readLoop;
    QObject::connect(&read, &QKeychain::Job::finished, &readLoop, &QEventLoop::quit);
    read.start();
    readLoop.exec();
    ASSERT_EQ(read.error(), QKeychain::NoError) << read.errorString().toStdString();
    // The bytes given to setBinaryData must come back unchanged through the keyring.
    EXPECT_EQ(read.binaryData(), secret);
}

TEST(HarnessSmoke, VirtualMicrophoneHearsAPlayedRecording)
{
    const QString wav = qEnvironmentVariable("PEMO_TEST_SPEECH_WAV");
    ASSERT_FALSE(wav.isEmpty()) << "run inside scripts/xvfb-suite";
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    ASSERT_FALSE(input.isNull()) << "no audio input device";

    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // The format must be supported exactly, because the captured bytes are read as mono qint16
    // samples below.
    ASSERT_TRUE(input.isFormatSupported(format));
    QAudioSource source(input, format);
    // In push mode start() hands back the device to read from, or null when capture did not start.
    QIODevice *stream = source.start();
    ASSERT_NE(stream, nullptr);

    QByteArray captured;
    // readyRead is only delivered while qWaitFor runs the event loop below.
    QObject::connect(stream, &QIODevice::readyRead, [&] { captured += stream->readAll(); });
    QProcess player;
    player.start(QStringLiteral("paplay"), { wav });
    ASSERT_TRUE(player.waitForStarted(20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 15000));
    // The microphone hands the recording on a little after it is played: as much as was played has come through.
    const auto played = SpokenTestAudio::readWav(wav);
    ASSERT_TRUE(played);
    // The expected byte count is the played size rescaled to the capture rate. For example, a size
    // of 96000 at 48000 Hz gives 96000 × 16000 / 48000 = 32000.
    const qsizetype playedBytes = qsizetype(double(played->pcm16.size()) * format.sampleRate() / played->sampleRate);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Reads directly on each poll as well, since readyRead may lag behind the data.
            captured += stream->readAll();
            return captured.size() >= playedBytes;
        },
        15000));
    source.stop();
    EXPECT_EQ(player.exitCode(), 0);

    // The recording is speech: a clearly non-silent stretch must have come through the microphone.
    const auto *samples = reinterpret_cast<const qint16 *>(captured.constData());
    const qsizetype count = captured.size() / qsizetype(sizeof(qint16));
    // More than 8000 samples is more than half a second at 16 kHz.
    ASSERT_GT(count, 8000);
    double energy = 0;
    for (qsizetype i = 0; i < count; ++i) {
        energy += double(samples[i]) * double(samples[i]);
    }
    // RMS over every captured sample. For example, samples alternating +300 and −300 give 300,
    // which passes the 200 threshold, while silence gives 0.
    const double rms = std::sqrt(energy / double(count));
    EXPECT_GT(rms, 200.0) << "captured " << count << " samples, rms " << rms;
}
