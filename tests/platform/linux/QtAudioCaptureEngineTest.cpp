#include "platform/linux/QtAudioCaptureEngine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

TEST(QtAudioCaptureEngineTest, WithoutASoundServerStartReportsAnErrorAndNothingRuns)
{
    // No sound server can be reached at this address, so no input device exists for this process.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pemo-test/native");
    QtAudioCaptureEngine engine;
    int calls = 0;
    engine.installTap(1024, [&calls](const QAudioBuffer &) { ++calls; });
    std::optional<QString> reported;
    QObject::connect(&engine, &AudioCaptureEngine::captureFailed, [&reported](const QString &m) { reported = m; });
    // The input opens on the capture thread: its failure comes either at once or afterwards, never both.
    std::optional<QString> error = engine.start();
    QDeadlineTimer deadline(10000);
    while (!error && !reported && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_NE(error.has_value(), reported.has_value());
    EXPECT_FALSE(error.value_or(reported.value_or(QString())).isEmpty());
    EXPECT_FALSE(engine.isRunning());
    engine.stop();
    engine.removeTap();
    EXPECT_EQ(calls, 0);
}
