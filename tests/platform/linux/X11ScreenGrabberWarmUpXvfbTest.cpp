// The key-down warm-up of the screen grabber against a real X server: what it prepares must be what the capture
// at the release then uses, for every display.

#include "platform/linux/X11ScreenGrabber.h"
#include "support/XvfbDesktop.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// The shared-memory segments mapped into this process now.
int mappedSegments()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return -1;
    }
    return int(maps.readAll().count("SYSV"));
}

class X11ScreenGrabberWarmUpXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

} // namespace

TEST_F(X11ScreenGrabberWarmUpXvfbTest, EveryDisplaysBufferOfTheWarmUpIsTheOneTheCaptureUses)
{
    // The root split in two displays of the same size, as two equal monitors side by side.
    const QRect root = QGuiApplication::primaryScreen()->geometry();
    const int half = root.width() / 2;
    const QList<QRect> displays { QRect(0, 0, half, root.height()), QRect(half, 0, half, root.height()) };
    X11ScreenGrabber grabber;
    const int before = mappedSegments();
    ASSERT_GE(before, 0);

    grabber.warmUp(displays);
    EXPECT_EQ(mappedSegments() - before, 2) << "one kept buffer per display";

    {
        const std::unique_ptr<ScreenGrabSession> session = grabber.openSession();
        QList<QImage> images;
        for (const QRect &display : displays) {
            images.append(session->grab(display));
            EXPECT_EQ(images.last().size(), display.size());
        }
        EXPECT_EQ(mappedSegments() - before, 2) << "the capture attached nothing new";
    }

    grabber.releaseWarmBuffers();
    EXPECT_EQ(mappedSegments(), before);
}
