// The key-down warm-up of the screen grabber against a real X server: what it prepares must be what the capture
// at the release then uses, for every display.

#include "platform/linux/X11ScreenGrabber.h"
#include "support/XvfbDesktop.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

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

// Their total size in bytes.
qint64 mappedSegmentBytes()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return -1;
    }
    qint64 total = 0;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.contains("SYSV")) {
            const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
            total += range.value(1).toLongLong(nullptr, 16) - range.value(0).toLongLong(nullptr, 16);
        }
    }
    return total;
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
    // Each read at half its size, as pictures are sent smaller than the displays.
    const QSize scaled(half / 2, root.height() / 2);
    const QList<GrabArea> displays { { QRect(0, 0, half, root.height()), scaled },
        { QRect(half, 0, half, root.height()), scaled } };
    X11ScreenGrabber grabber;
    const int before = mappedSegments();
    ASSERT_GE(before, 0);

    const qint64 bytesBefore = mappedSegmentBytes();
    grabber.warmUp(displays);
    EXPECT_EQ(mappedSegments() - before, 2) << "one kept buffer per display";
    const qint64 page = 4096;
    const qint64 scaledBytes = (qint64(scaled.width()) * scaled.height() * 4 + page - 1) / page * page;
    EXPECT_LE(mappedSegmentBytes() - bytesBefore, 2 * scaledBytes) << "the size of the pictures, not the displays";

    {
        const std::unique_ptr<ScreenGrabSession> session = grabber.openSession();
        QList<QImage> images;
        for (const GrabArea &display : displays) {
            images.append(session->grabScaled(display.pixelRect, display.size));
            EXPECT_EQ(images.last().size(), scaled);
        }
        EXPECT_EQ(mappedSegments() - before, 2) << "the capture attached nothing new";
    }

    grabber.releaseWarmBuffers();
    EXPECT_EQ(mappedSegments(), before);
}

// The warm-up rests between its bands so that the server serves others meanwhile; a capture that starts then must
// neither wait out those rests nor get buffers of its own. Whether the capture comes during the warm-up or just after
// it, it uses the warm-up's buffers, and both finish.
TEST_F(X11ScreenGrabberWarmUpXvfbTest, ACaptureThatStartsDuringTheWarmUpUsesItsBuffers)
{
    const QRect root = QGuiApplication::primaryScreen()->geometry();
    const QSize scaled(root.width() / 2, root.height() / 2);
    X11ScreenGrabber grabber;
    const int before = mappedSegments();
    ASSERT_GE(before, 0);

    for (int attempt = 0; attempt < 3; ++attempt) {
        std::atomic<bool> warmed = false;
        std::thread warming([&] {
            grabber.warmUp({ { root, scaled } });
            warmed = true;
        });
        // Seen to have started, so the capture finds the warm-up holding the connection.
        while (mappedSegments() == before && !warmed) {
            std::this_thread::yield();
        }
        {
            const std::unique_ptr<ScreenGrabSession> session = grabber.openSession();
            EXPECT_EQ(session->grabScaled(root, scaled).size(), scaled);
            EXPECT_EQ(mappedSegments() - before, 1) << "the capture attached nothing new";
        }
        warming.join();
        grabber.releaseWarmBuffers();
        EXPECT_EQ(mappedSegments(), before);
    }
}
