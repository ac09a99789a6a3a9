// The introduction video's view: aspect-fill cropping, players coming and going, and a player that cannot play.

#include "overlay/OnboardingVideoView.h"

#include <QImage>
#include <QMediaPlayer>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <gtest/gtest.h>

namespace {

// A solid frame of `color`, as a decoder would hand it to the sink.
QVideoFrame solidFrame(const QSize &size, QRgb color)
{
    // Each row is written through its own stride from bytesPerLine, which may exceed four bytes
    // times the width; the frame is unmapped before it is handed on.
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRA8888));
    frame.map(QVideoFrame::WriteOnly);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(frame.bits(0) + y * frame.bytesPerLine(0));
        for (int x = 0; x < size.width(); ++x) {
            line[x] = color;
        }
    }
    frame.unmap();
    return frame;
}

} // namespace

TEST(OnboardingVideoView, FillsTheViewKeepingTheAspectAndCropsTheOverflow)
{
    struct Case {
        QSizeF frame;
        QSizeF target;
        QRectF source;
    };
    // For the square video the 660 by 372 shape keeps the full 1000 width and a height of 1000 ×
    // 372 / 660, about 563.6, centred so about 218.2 is cut from top and bottom.
    const Case cases[] = {
        // Same aspect: the whole frame.
        { { 1320, 744 }, { 660, 372 }, { 0, 0, 1320, 744 } },
        // Square video: cropped at the top and bottom.
        { { 1000, 1000 }, { 660, 372 }, { 0, 500 - 1000 * 372.0 / 660 / 2, 1000, 1000 * 372.0 / 660 } },
        // Wide video: cropped at the sides.
        { { 2000, 500 }, { 660, 372 }, { 1000 - 500 * 660.0 / 372 / 2, 0, 500 * 660.0 / 372, 500 } },
        // A view resized to a portrait shape follows the new bounds.
        { { 1920, 1080 }, { 300, 600 }, { 960 - 540.0 / 2, 0, 540, 1080 } },
        { { 0, 0 }, { 660, 372 }, {} },
    };
    for (const Case &c : cases) {
        const QRectF source = OnboardingVideoView::aspectFillSource(c.frame, c.target);
        // Labels a failing case by its frame width, which differs in every case.
        SCOPED_TRACE(c.frame.width());
        EXPECT_NEAR(source.x(), c.source.x(), 1e-6);
        EXPECT_NEAR(source.y(), c.source.y(), 1e-6);
        EXPECT_NEAR(source.width(), c.source.width(), 1e-6);
        EXPECT_NEAR(source.height(), c.source.height(), 1e-6);
    }
}

TEST(OnboardingVideoView, ShowsThePlayerItIsGivenAndNothingWithoutOne)
{
    OnboardingVideoView view;
    QImage canvas(40, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        // With no player the view paints nothing, so the canvas keeps its transparent fill.
        view.paint(painter, QRectF(0, 0, 40, 20));
    }
    EXPECT_FALSE(view.hasFrame());
    EXPECT_EQ(qAlpha(canvas.pixel(20, 10)), 0) << "no player: an empty, transparent picture";

    QMediaPlayer first;
    QMediaPlayer second;
    OnboardingVideoView other;
    view.setPlayer(&first);
    // Both views take the same player, and one frame on its sink must reach both.
    other.setPlayer(&first);
    ASSERT_NE(first.videoSink(), nullptr);
    QSignalSpy frames(&view, &OnboardingVideoView::frameChanged);
    QSignalSpy otherFrames(&other, &OnboardingVideoView::frameChanged);
    // frameChanged is counted right after the frame is set, so the signal must be emitted without
    // waiting for the event loop.
    first.videoSink()->setVideoFrame(solidFrame(QSize(8, 4), 0xFFFF0000));
    EXPECT_EQ(frames.size(), 1);
    EXPECT_EQ(otherFrames.size(), 1) << "every display's view shows the same player";
    {
        QPainter painter(&canvas);
        view.paint(painter, QRectF(0, 0, 40, 20));
    }
    // The 8 by 4 frame has the canvas's 2:1 shape, so it fills all 40 by 20 pixels and the centre
    // shows its colour.
    EXPECT_EQ(canvas.pixel(20, 10), qRgba(255, 0, 0, 255));

    // Replaced: frames of the old player no longer count, the new player's do.
    view.setPlayer(&second);
    EXPECT_FALSE(view.hasFrame());
    frames.clear();
    first.videoSink()->setVideoFrame(solidFrame(QSize(8, 4), 0xFF00FF00));
    EXPECT_EQ(frames.size(), 0);
    second.videoSink()->setVideoFrame(solidFrame(QSize(8, 4), 0xFF0000FF));
    EXPECT_EQ(frames.size(), 1);
    // Cleared first so the blue pixel can only come from the new paint.
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        view.paint(painter, QRectF(0, 0, 40, 20));
    }
    EXPECT_EQ(canvas.pixel(20, 10), qRgba(0, 0, 255, 255));

    view.setPlayer(nullptr);
    EXPECT_FALSE(view.hasFrame());
}

TEST(OnboardingVideoView, APlayerThatCannotPlayIsReportedWithoutACrash)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("introduction.mp4"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 copies of one byte under an .mp4 name give the player a file it cannot decode.
    file.write(QByteArray(4096, '\x5a'));
    file.close();

    QMediaPlayer player;
    OnboardingVideoView view;
    QSignalSpy failures(&view, &OnboardingVideoView::playbackFailed);
    view.setPlayer(&player);
    player.setSource(QUrl::fromLocalFile(path));
    player.play();
    // The EXPECT reports a timeout; the ASSERT then stops the test before first() is taken from an
    // empty spy.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 15000));
    ASSERT_FALSE(failures.isEmpty());
    // The failure signal carries a non-empty message as its first argument.
    EXPECT_FALSE(failures.first().first().toString().isEmpty());
    EXPECT_FALSE(view.hasFrame());
}
