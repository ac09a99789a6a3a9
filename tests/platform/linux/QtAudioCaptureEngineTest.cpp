#include "platform/linux/QtAudioCaptureEngine.h"

#include <gtest/gtest.h>

TEST(QtAudioCaptureEngineTest, WithoutASoundServerStartReportsAnErrorAndNothingRuns)
{
    // No sound server can be reached at this address, so no input device exists for this process.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pemo-test/native");
    QtAudioCaptureEngine engine;
    int calls = 0;
    engine.installTap(1024, [&calls](const QAudioBuffer &) { ++calls; });
    const std::optional<QString> error = engine.start();
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(engine.isRunning());
    engine.stop();
    engine.removeTap();
    EXPECT_EQ(calls, 0);
}
