// The buddy's glyphs drawn from their inputs: the icon's geometry, the waveform's bar heights, the spinner's
// ring and turn, and the three Lottie animations.

#include "overlay/BuddyGlyph.h"

#include "overlay/BuddyIconGlyph.h"
#include "overlay/BuddySpinnerGlyph.h"
#include "overlay/BuddyWaveformGlyph.h"
#include "overlay/LottieAnimation.h"
#include "overlay/LottieAnimationView.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Each of the four sides is compared within 1e-9 rather than exactly, because expected values such
// as 8.544 - 5.328 / 2 come out of floating arithmetic and may differ from the glyph's in their
// last bits.
void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

// The rect is built around its centre: centre (8.544, 9.408) with size 5.328 x 7.032 gives left
// 8.544 - 2.664 = 5.88 and top 9.408 - 3.516 = 5.892.
QRectF centred(QPointF centre, double width, double height)
{
    return { centre.x() - width / 2, centre.y() - height / 2, width, height };
}

// A new QImage's pixels are not initialised, so the image is filled transparent. Afterwards, any
// pixel with alpha 0 is one the painter did not touch.
QImage transparentImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

bool isBuddyBlue(QRgb pixel)
{
    // The alpha test also turns down transparent pixels and half-covered antialiased edges, since
    // these images keep their alpha.
    return qAlpha(pixel) > 200 && qBlue(pixel) > 200 && qRed(pixel) < 80 && qGreen(pixel) > 140 && qGreen(pixel) < 210;
}

} // namespace

TEST(BuddyIconGlyph, EyesOpenAndClosedInTheSquareOfTheSmallerSide)
{
    struct Case {
        QRectF offered;
        bool blinking;
        QRectF disc;
        QRectF leftEye;
        QRectF rightEye;
        double radius;
    };
    // In the blinking case, only the eye height changes, from 7.032 to 1.392, and the corner
    // radius becomes 0.696, half of it, so the closed eyes are rounded slits. In the 40 x 24 case,
    // the smaller side is 24, so the disc sits at x = (40 - 24) / 2 = 8, and each eye centre moves
    // right by the same 8.
    const Case cases[] = {
        { { 0, 0, 24, 24 }, false, { 0, 0, 24, 24 }, centred({ 8.544, 9.408 }, 5.328, 7.032),
            centred({ 15.456, 9.408 }, 5.328, 7.032), 0 },
        { { 0, 0, 24, 24 }, true, { 0, 0, 24, 24 }, centred({ 8.544, 9.408 }, 5.328, 1.392),
            centred({ 15.456, 9.408 }, 5.328, 1.392), 0.696 },
        // A wider space: the 24 pt icon is centred horizontally.
        { { 0, 0, 40, 24 }, false, { 8, 0, 24, 24 }, centred({ 16.544, 9.408 }, 5.328, 7.032),
            centred({ 23.456, 9.408 }, 5.328, 7.032), 0 },
    };
    for (const Case &c : cases) {
        // The width tells the 40 pt case apart; the two 24 pt cases share the same trace.
        SCOPED_TRACE(c.offered.width());
        // The geometry depends only on the offered rect and the blink flag, so it is checked here
        // without painting.
        const BuddyIconGlyph::Geometry geometry = BuddyIconGlyph::geometry(c.offered, c.blinking);
        expectRect(geometry.disc, c.disc);
        expectRect(geometry.leftEye, c.leftEye);
        expectRect(geometry.rightEye, c.rightEye);
        EXPECT_NEAR(geometry.eyeCornerRadius, c.radius, 1e-9);
    }
}

TEST(BuddyIconGlyph, PaintsABlueDiscWithWhiteEyesAndTheSubtleImage)
{
    QImage image = transparentImage(48, 48);
    {
        QPainter painter(&image);
        // The whole 48 x 48 square is offered, so the 24 pt geometry doubles. The left eye is then
        // centred at (17.088, 18.816), which is why (17, 19) is white, and (24, 40) lies on the
        // disc below the eyes.
        BuddyIconGlyph::paint(painter, QRectF(0, 0, 48, 48), false, BuddyGlyph::skyBlue());
    }
    EXPECT_TRUE(isBuddyBlue(image.pixel(24, 40)));
    EXPECT_EQ(image.pixel(17, 19), qRgba(255, 255, 255, 255)); // inside the left eye
    // The corner pixel lies outside the round disc, so nothing is painted there.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);

    QImage subtle = transparentImage(48, 48);
    {
        QPainter painter(&subtle);
        BuddyIconGlyph::paintSubtle(painter, QRectF(0, 0, 48, 48), false);
    }
    EXPECT_GT(qAlpha(subtle.pixel(24, 40)), 200) << "the product image comes from the resources";
}

TEST(BuddyWaveformGlyph, BarHeightsRestRippleAndRiseWithTheLevel)
{
    const QList<double> profile = BuddyWaveformGlyph::listeningBarProfile();
    struct Case {
        double level;
        int bar;
        double low;
        double high;
    };
    // Bars 0 and 4 share a band at level 0.5, and bar 1 lies between them and the centre bar 2,
    // following the profile. Levels 0.5 and 1.0 give bar 2 the same band because both lie above
    // the saturation point checked below.
    const Case cases[] = {
        { 0.0, 0, 3, 4.5 },
        { 0.0, 2, 3, 4.5 },
        { 0.008, 2, 3, 4.5 },
        { 0.5, 2, 13, 14.5 },
        { 0.5, 0, 7, 8.5 },
        { 0.5, 4, 7, 8.5 },
        { 0.5, 1, 10, 11.5 },
        { 1.0, 2, 13, 14.5 },
    };
    for (const Case &c : cases) {
        double seenLow = 1e9;
        double seenHigh = -1e9;
        // There are 200 samples 0.01 apart in the time argument. The band's 1.5 width bounds how
        // far a bar ripples, and the check below demands that it moves by more than 1.
        for (int step = 0; step < 200; ++step) {
            const double height = BuddyWaveformGlyph::barHeight(c.level, profile.at(c.bar), c.bar, step * 0.01);
            seenLow = std::min(seenLow, height);
            seenHigh = std::max(seenHigh, height);
        }
        SCOPED_TRACE(testing::Message() << "level " << c.level << " bar " << c.bar);
        EXPECT_GE(seenLow, c.low - 1e-9);
        EXPECT_LE(seenHigh, c.high + 1e-9);
        EXPECT_GT(seenHigh - seenLow, 1.0) << "the bars ripple with time";
    }
    // Saturation at about 0.3589.
    EXPECT_DOUBLE_EQ(BuddyWaveformGlyph::normalizedLevel(0.36), 1.0);
    EXPECT_LT(BuddyWaveformGlyph::normalizedLevel(0.35), 1.0);
}

TEST(BuddyWaveformGlyph, RowIsCentredSpacedAndClampedToTheProfile)
{
    const QList<double> profile = BuddyWaveformGlyph::listeningBarProfile();
    // With count 5, the row is 5 bars of 2 plus 4 gaps of 2, which is 18 wide. Centred on x = 100,
    // it runs from 91 to 109.
    const QList<QRectF> bars = BuddyWaveformGlyph::bars(QPointF(100, 50), 0, 5, profile, 0);
    ASSERT_EQ(bars.size(), 5);
    // 5 bars of 2 pt with 2 pt between them: 18 pt wide, centred.
    EXPECT_DOUBLE_EQ(bars.first().left(), 91);
    EXPECT_DOUBLE_EQ(bars.last().right(), 109);
    EXPECT_DOUBLE_EQ(bars.at(1).left() - bars.at(0).left(), 4);
    for (const QRectF &bar : bars) {
        EXPECT_DOUBLE_EQ(bar.center().y(), 50);
        EXPECT_DOUBLE_EQ(bar.width(), 2);
    }
    // A count of zero or below yields no bars. A count of 9 is clamped to the profile's five
    // entries.
    EXPECT_TRUE(BuddyWaveformGlyph::bars(QPointF(0, 0), 0.5, 0, profile, 0).isEmpty());
    EXPECT_TRUE(BuddyWaveformGlyph::bars(QPointF(0, 0), 0.5, -3, profile, 0).isEmpty());
    EXPECT_EQ(BuddyWaveformGlyph::bars(QPointF(0, 0), 0.5, 9, profile, 0).size(), 5);
}

TEST(BuddySpinnerGlyph, TurnsOnceEvery800MsFromWhereItWasShown)
{
    // One turn lasts 800 ms, so 200 ms gives 90 degrees. At 800 ms the angle wraps back to 0
    // rather than reaching 360, and 1000 ms gives 90 again.
    EXPECT_DOUBLE_EQ(BuddySpinnerGlyph::angle(0ms), 0);
    EXPECT_DOUBLE_EQ(BuddySpinnerGlyph::angle(200ms), 90);
    EXPECT_DOUBLE_EQ(BuddySpinnerGlyph::angle(400ms), 180);
    EXPECT_DOUBLE_EQ(BuddySpinnerGlyph::angle(800ms), 0);
    EXPECT_DOUBLE_EQ(BuddySpinnerGlyph::angle(1000ms), 90);
}

TEST(BuddySpinnerGlyph, RingHasItsGapAtThreeOClockBeforeTurning)
{
    BuddySpinnerGlyph spinner;
    const auto ringAt = [&](double angle) {
        QImage image = transparentImage(40, 40);
        QPainter painter(&image);
        spinner.paint(painter, QPointF(20, 20), angle);
        painter.end();
        return image;
    };
    // The ring is centred at (20, 20). The sampled pixels lie 7 px from the centre: (27, 20) is at
    // three o'clock, (13, 20) at nine and (20, 27) at six, with y pointing down.
    const QImage still = ringAt(0);
    EXPECT_EQ(qAlpha(still.pixel(27, 20)), 0) << "the gap";
    EXPECT_GT(qAlpha(still.pixel(13, 20)), 200);
    EXPECT_GT(qBlue(still.pixel(13, 20)), 200);
    EXPECT_LT(qRed(still.pixel(13, 20)), 120) << "blue opposite the gap";
    EXPECT_GT(qAlpha(still.pixel(20, 27)), 200);

    const QImage half = ringAt(180);
    EXPECT_EQ(qAlpha(half.pixel(13, 20)), 0) << "half a turn moves the gap to nine o'clock";
    EXPECT_GT(qAlpha(half.pixel(27, 20)), 200);
}

TEST(LottieAnimationView, OurThreeAnimationsLoadAndDrawTheBuddy)
{
    for (const QString &name : { QStringLiteral("Connecting"), QStringLiteral("bored"), QStringLiteral("handWave") }) {
        SCOPED_TRACE(name.toStdString());
        LottieAnimationView view(name, true);
        ASSERT_TRUE(view.isLoaded());
        view.play(0ms);
        QImage image = transparentImage(54, 54);
        {
            QPainter painter(&image);
            view.paint(painter, QPointF(27, 27), view.frameAt(500ms));
        }
        // The point (27, 36) is 9 px below the centre of the 54 px square, where the disc shows
        // under the eyes.
        EXPECT_TRUE(isBuddyBlue(image.pixel(27, 36))) << "the blue disc under the eyes";
        EXPECT_EQ(qAlpha(image.pixel(1, 53)), 0) << "clear background";
    }
}

TEST(LottieAnimationView, LoopsOrStopsOnItsLastFrame)
{
    // The wave is built with false and stops on its last frame. The bored view is built with true
    // and loops.
    LottieAnimationView wave(QStringLiteral("handWave"), false);
    LottieAnimationView bored(QStringLiteral("bored"), true);
    const auto waveAnimation = LottieAnimation::named(QStringLiteral("handWave"));
    const auto boredAnimation = LottieAnimation::named(QStringLiteral("bored"));
    ASSERT_TRUE(waveAnimation && boredAnimation);

    EXPECT_FALSE(wave.isAnimating(0ms)) << "nothing plays before it is started";
    wave.play(1000ms);
    bored.play(1000ms);
    EXPECT_EQ(wave.frameAt(1000ms), 0);
    EXPECT_TRUE(wave.isAnimating(1500ms));
    // At half a second past its end, the wave holds frame frameCount() - 1. It then asks for no
    // further picture time, so no timer is kept running for it.
    const auto afterEnd = 1000ms + waveAnimation->duration() + 500ms;
    EXPECT_EQ(wave.frameAt(afterEnd), waveAnimation->frameCount() - 1);
    EXPECT_FALSE(wave.isAnimating(afterEnd)) << "a finished wave costs no frames";
    EXPECT_FALSE(wave.nextPictureTime(afterEnd, 1.0));

    // Exactly one duration after play, the looping animation is back at frame 0.
    EXPECT_EQ(bored.frameAt(1000ms + boredAnimation->duration()), 0);
    EXPECT_TRUE(bored.isAnimating(1000ms + boredAnimation->duration() * 5));
    // The next picture comes exactly when what is drawn changes: never early (a wake-up for nothing), never late,
    // also across the stretches where the buddy holds still and across the loop's end.
    int pictures = 0;
    // The time is stepped 1 ms at a time over two loops. Each step checks that the next picture
    // time is the first later millisecond whose picture differs: the picture at next differs from
    // now, and the one at next - 1 ms still equals it.
    for (auto now = 1000ms; now < 1000ms + 2 * boredAnimation->duration(); now += 1ms) {
        const auto next = bored.nextPictureTime(now, 1.0);
        ASSERT_TRUE(next);
        SCOPED_TRACE(now.count());
        ASSERT_GT(*next, now);
        ASSERT_NE(bored.pictureAt(*next, 1.0), bored.pictureAt(now, 1.0));
        ASSERT_EQ(bored.pictureAt(*next - 1ms, 1.0), bored.pictureAt(now, 1.0));
        // A picture change between now and the following millisecond is counted once.
        pictures += bored.pictureAt(now + 1ms, 1.0) != bored.pictureAt(now, 1.0) ? 1 : 0;
    }
    // Between glances the bored buddy holds still: fewer pictures than half its frames, but still its glances.
    EXPECT_LE(pictures, boredAnimation->frameCount());
    EXPECT_GE(pictures, 2 * boredAnimation->frameCount() / 3);

    // Started again, the wave begins from its first frame.
    wave.play(afterEnd);
    // Calling play again restarts the clock, so the finished wave begins from frame 0.
    EXPECT_EQ(wave.frameAt(afterEnd), 0);
}

TEST(LottieAnimation, RejectsTextThatIsNotAnAnimation)
{
    // Parsing returns null both for JSON without an animation and for bytes that are not JSON. An
    // unknown resource name also gives null.
    EXPECT_EQ(LottieAnimation::fromJson(QByteArrayLiteral("{\"not\": \"lottie\"}"), QStringLiteral("test-a")), nullptr);
    EXPECT_EQ(LottieAnimation::fromJson(QByteArrayLiteral("\x01\x02garbage"), QStringLiteral("test-b")), nullptr);
    EXPECT_EQ(LottieAnimation::named(QStringLiteral("no-such-animation")), nullptr);
    LottieAnimationView missing(QStringLiteral("no-such-animation"), true);
    missing.play(0ms);
    QImage image = transparentImage(10, 10);
    QPainter painter(&image);
    // A view over a missing animation can still be played and painted, but it never reports itself
    // animating.
    missing.paint(painter, QPointF(5, 5), missing.frameAt(100ms));
    EXPECT_FALSE(missing.isAnimating(100ms));
}

TEST(LottieAnimation, FramesPreparedOnAWorkerAreTheOnesDrawnHere)
{
    // The resource files are opened here through QFile directly, so the resources are set up
    // first.
    BuddyGlyph::ensureResources();
    const QSize size(54, 54);
    for (const QString &name : { QStringLiteral("Connecting"), QStringLiteral("bored"), QStringLiteral("handWave") }) {
        SCOPED_TRACE(name.toStdString());
        QFile file(QStringLiteral(":/overlay/%1.json").arg(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray json = file.readAll();
        const auto here = LottieAnimation::fromJson(json, QStringLiteral("test-here-") + name);
        // Both animations are parsed from the same bytes. Only one of them is prepared for the 54
        // x 54 size, and its bounds, picture runs and frames must match those of the unprepared
        // one, index by index.
        const auto prepared = LottieAnimation::fromJson(json, QStringLiteral("test-prepared-") + name);
        ASSERT_TRUE(here && prepared);
        prepared->prepare(size);
        EXPECT_EQ(prepared->paintedBounds(size), here->paintedBounds(size));
        for (int index = 0; index < here->frameCount(); ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(prepared->pictureRun(index, size).first, here->pictureRun(index, size).first);
            EXPECT_EQ(prepared->pictureRun(index, size).end, here->pictureRun(index, size).end);
            EXPECT_EQ(prepared->frame(index, size), here->frame(index, size));
        }
        // One going away while its worker still renders waits for the worker.
        LottieAnimation::fromJson(json, QStringLiteral("test-dropped-") + name)->prepare(size);
    }
}
