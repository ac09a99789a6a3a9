// The buddy's view over its model: which glyph is drawn in which state, where, and how little it repaints.

#include "overlay/BlueCursorView.h"

#include "BuddyFixture.h"
#include "overlay/FlightPath.h"
#include "overlay/OverlayGeometry.h"
#include "overlay/OverlayWindow.h"
#include "platform/WindowConcealmentGate.h"
#include "platform/WindowSprite.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMediaPlayer>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <functional>
#include <set>

namespace {

using Layer = BlueCursorView::Layer;

// Records the areas a widget is asked to repaint.
class PaintRecorder : public QObject
{
public:
    explicit PaintRecorder(QWidget &widget) { widget.installEventFilter(this); }
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            regions.append(static_cast<QPaintEvent *>(event)->region());
        }
        return false;
    }
};

QImage rendered(BlueCursorView &view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool isBuddyBlue(QRgb pixel)
{
    return qAlpha(pixel) > 200 && qRed(pixel) < 80 && qGreen(pixel) > 140 && qGreen(pixel) < 210 && qBlue(pixel) > 200;
}

// The strongest pixel of `image`: a glyph fading in is all but transparent in its first frames.
int strongestAlpha(const QImage &image)
{
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            strongest = std::max(strongest, qAlpha(line[x]));
        }
    }
    return strongest;
}

// What the view draws in the square round the buddy that its glyphs and their shadows take.
QImage renderedAroundTheBuddy(BlueCursorView &view)
{
    const QRect around = QRectF(view.drawnCursorPosition() - QPointF(40, 40), QSizeF(80, 80)).toAlignedRect();
    QImage image(around.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(around), QWidget::DrawChildren);
    return image;
}

bool showsBuddyBlue(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isBuddyBlue(image.pixel(x, y))) {
                return true;
            }
        }
    }
    return false;
}

// Records what a view draws with its window sprite; the record outlives the view.
struct SpriteDraws {
    struct Draw {
        quintptr window;
        QImage picture;
        qint64 key;
        QPoint at;
        QRect clear;
    };
    QList<Draw> draws;
    bool refuses = false;

    // Following, when `follows`: the follow under way, where the picture is, and how many began and ended.
    bool follows = false;
    std::shared_ptr<WindowSprite::Follow> follow;
    std::function<void()> stopped;
    WindowSprite::Place followed;
    int begun = 0;
    int ended = 0;
    // One frame of the follow, as the follower's thread runs it: where the picture goes for the pointer at
    // `pointer`; none when the follow stops there, which the view hears on the main thread.
    std::optional<QPoint> followFrame(QPoint pointer, std::chrono::milliseconds elapsed)
    {
        if (!follow || !stopped) {
            return std::nullopt;
        }
        const std::optional<WindowSprite::Place> place = follow->place(pointer, elapsed);
        if (!place) {
            QMetaObject::invokeMethod(qApp, std::exchange(stopped, nullptr), Qt::QueuedConnection);
            return std::nullopt;
        }
        followed = *place;
        return place->at;
    }
};

class RecordingSprite final : public WindowSprite
{
public:
    explicit RecordingSprite(std::shared_ptr<SpriteDraws> record)
        : m_record(std::move(record))
    {
    }
    bool draw(quintptr window, const QImage &picture, qint64 pictureKey, QPoint at, const QRect &clear) override
    {
        if (m_record->refuses) {
            return false;
        }
        m_record->draws.append({ window, picture, pictureKey, at, clear });
        return true;
    }
    bool follow(std::shared_ptr<Follow> follow, QPoint window, std::function<void()> stopped) override
    {
        if (!m_record->follows || m_record->follow || m_record->draws.isEmpty()) {
            return false;
        }
        m_record->follow = std::move(follow);
        m_record->stopped = std::move(stopped);
        m_record->followed = { m_record->draws.last().at, window };
        ++m_record->begun;
        return true;
    }
    std::optional<Place> endFollow() override
    {
        if (!m_record->follow) {
            return std::nullopt;
        }
        m_record->follow.reset();
        m_record->stopped = nullptr;
        ++m_record->ended;
        return m_record->followed;
    }

private:
    std::shared_ptr<SpriteDraws> m_record;
};

} // namespace

// How many pixels in and around the place of the sprite's draw `last` differ from a paint of the view now (the
// sprite's window being the view's).
static int pixelsUnlikeAPaint(BlueCursorView &view, const SpriteDraws::Draw &last)
{
    const QPoint inWindow = view.mapTo(view.window(), QPoint());
    const QRect place(last.at, last.picture.size());
    const QImage painted = rendered(view);
    int differing = 0;
    for (int y = place.top() - 2; y <= place.bottom() + 2; ++y) {
        for (int x = place.left() - 2; x <= place.right() + 2; ++x) {
            const QPoint inPicture = QPoint(x, y) - last.at;
            const QRgb shown = last.picture.rect().contains(inPicture) ? last.picture.pixel(inPicture) : 0;
            differing += shown != painted.pixel(QPoint(x, y) - inWindow) ? 1 : 0;
        }
    }
    return differing;
}

class BlueCursorViewTest : public BuddyFixture
{
protected:
    std::unique_ptr<BlueCursorView> viewA;
    std::unique_ptr<BlueCursorView> viewB;

    void showViews(bool isFirstAppearance = false)
    {
        show(isFirstAppearance);
        viewA = std::make_unique<BlueCursorView>(a(), companion, scheduler);
        viewB = std::make_unique<BlueCursorView>(b(), companion, scheduler);
        viewA->show();
        viewB->show();
        QApplication::processEvents();
    }
    // Lets fades and springs finish and paints what they asked for.
    void settle(Scheduler::Duration time = 1s)
    {
        scheduler.advance(time);
        QApplication::processEvents();
    }
    // The first display's view in `window`, drawing with a sprite that records into `record`, settled.
    BlueCursorView *showWithSprite(OverlayWindow &window, const std::shared_ptr<SpriteDraws> &record)
    {
        auto *view = new BlueCursorView(a(), companion, scheduler, nullptr, std::make_unique<RecordingSprite>(record));
        window.setContentView(view);
        window.orderFrontRegardless();
        settle();
        return view;
    }
    // A buddy whose sprite may follow the pointer, shown in `window`, with a pointer that announces its moves.
    BlueCursorView *showFollowing(OverlayWindow &window, const std::shared_ptr<SpriteDraws> &record)
    {
        pointer.setAnnouncesMotion(true);
        show();
        record->follows = true;
        return showWithSprite(window, record);
    }
    // Each case of a table starts with the pointer moved a little on from where the last one left it.
    void moveOn(QPoint &rest)
    {
        rest += QPoint(20, 0);
        pointer.moveTo(rest);
    }
    // A question answered by pointing at (900, 300) of the first display: the key down and up (listening), the
    // spinner while the answer comes, then at once back to idle with the target; the flight has begun.
    void askAndBePointedAt()
    {
        companion.setVoiceState(CompanionVoiceState::listening);
        settle(2s);
        companion.setVoiceState(CompanionVoiceState::processing);
        settle(2s);
        companion.setVoiceState(CompanionVoiceState::idle);
        companion.setPointingTarget({ QPointF(900, 300), displayA, QStringLiteral("save") });
        scheduler.runPending();
        QApplication::processEvents();
    }
    // Moves the pointer to `to` and lets the view's frames run until the sprite follows it on its own.
    bool beginFollowing(const SpriteDraws &record, QPointF to)
    {
        pointer.moveTo(to);
        for (int frame = 0; frame < 4 && !record.follow; ++frame) {
            scheduler.advance(PointerSampler::interval);
            QApplication::processEvents();
        }
        return record.follow != nullptr;
    }
};

TEST_F(BlueCursorViewTest, WhichGlyphShowsInWhichVoiceState)
{
    struct Case {
        CursorVisibilityMode mode;
        CompanionVoiceState state;
        std::set<Layer> layers;
        bool subtleIcon;
    };
    using enum CompanionVoiceState;
    const auto visible = CursorVisibilityMode::visible;
    const auto subtle = CursorVisibilityMode::subtle;
    const auto hidden = CursorVisibilityMode::hiddenUntilActive;
    const Case cases[] = {
        { visible, idle, { Layer::icon }, false },
        { subtle, idle, { Layer::icon }, true },
        { hidden, idle, {}, false },
        { visible, connecting, { Layer::connecting }, false },
        { subtle, connecting, { Layer::connecting }, false },
        { visible, listening, { Layer::waveform }, false },
        { hidden, listening, { Layer::waveform }, false },
        { visible, processing, { Layer::spinner }, false },
        { subtle, processing, { Layer::spinner }, false },
        { visible, responding, { Layer::icon }, false },
        { subtle, responding, { Layer::icon }, false },
        { hidden, responding, { Layer::icon }, false },
    };
    showViews();
    for (const Case &c : cases) {
        companion.setCursorVisibilityMode(c.mode);
        companion.setVoiceState(c.state);
        settle();
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " state " << int(c.state));
        const QList<Layer> drawn = viewA->visibleLayers();
        EXPECT_EQ(std::set<Layer>(drawn.begin(), drawn.end()), c.layers);
        EXPECT_EQ(viewA->isShowingSubtleIcon(), c.subtleIcon);
        EXPECT_TRUE(viewB->visibleLayers().isEmpty()) << "the other display draws nothing";
    }
    // The subtle icon is faint; a voice state fades the other glyph in and the icon out.
    companion.setCursorVisibilityMode(subtle);
    companion.setVoiceState(idle);
    settle();
    EXPECT_NEAR(viewA->layerOpacity(Layer::icon), 0.22, 1e-9);
    companion.setVoiceState(connecting);
    settle(75ms);
    EXPECT_GT(viewA->layerOpacity(Layer::connecting), 0.0);
    EXPECT_LT(viewA->layerOpacity(Layer::connecting), 1.0);
    settle(100ms);
    EXPECT_EQ(viewA->layerOpacity(Layer::connecting), 1.0);
    EXPECT_GT(viewA->layerOpacity(Layer::icon), 0.0) << "the icon fades out over 0.25 s";
    settle(100ms);
    EXPECT_EQ(viewA->layerOpacity(Layer::icon), 0.0);
}

// The bounding box of every pixel the view draws, in its own pixels.
static QRect drawnBounds(BlueCursorView &view)
{
    const QImage image = rendered(view);
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 0) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

TEST_F(BlueCursorViewTest, ThePartNamedToCapturesHoldsEveryPixelTheViewDraws)
{
    // A capture clears only this part of the window: a pixel outside it would be in the screenshot.
    showViews();
    settle();
    const WindowConcealmentGate &gate = WindowConcealmentGate::shared();
    const struct {
        const char *what;
        CompanionVoiceState state;
        Scheduler::Duration after;
    } cases[] = {
        { "idle icon", CompanionVoiceState::idle, 1s },
        { "icon fading into the waveform", CompanionVoiceState::listening, 75ms },
        { "waveform", CompanionVoiceState::listening, 1s },
        { "spinner", CompanionVoiceState::processing, 1s },
    };
    const qint64 windowArea = qint64(viewA->width()) * viewA->height();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        companion.setVoiceState(c.state);
        settle(c.after);
        const std::optional<QRect> part = gate.paintedPart(viewA->winId());
        ASSERT_TRUE(part.has_value());
        const QRect drawn = drawnBounds(*viewA);
        ASSERT_FALSE(drawn.isEmpty());
        EXPECT_TRUE(part->contains(drawn))
            << "drawn " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height();
        EXPECT_LT(qint64(part->width()) * part->height() * 100, windowArea) << "a small square, not the window";
    }

    // The buddy moves to the other display: this one paints nothing any more, and a hidden view names nothing.
    pointer.moveTo({ 1920 + 300, 200 });
    settle(PointerSampler::restingInterval);
    settle();
    EXPECT_TRUE(drawnBounds(*viewA).isEmpty());
    EXPECT_TRUE(gate.paintedPart(viewA->winId()).value_or(QRect(0, 0, 1, 1)).isEmpty());
    EXPECT_TRUE(gate.paintedPart(viewB->winId()).value_or(QRect()).contains(drawnBounds(*viewB)));
    const quintptr hiddenWindow = viewB->winId();
    viewB->hide();
    EXPECT_EQ(gate.paintedPart(hiddenWindow), std::nullopt);
}

TEST_F(BlueCursorViewTest, WaveAndBoredGlyphsReplaceTheIcon)
{
    showViews();
    companion.triggerHandWave();
    settle(500ms);
    EXPECT_EQ(viewA->visibleLayers(), QList<Layer> { Layer::handWave });
    settle(3s);
    EXPECT_EQ(viewA->visibleLayers(), QList<Layer> { Layer::icon });

    scheduler.advance(60s);
    settle();
    EXPECT_EQ(viewA->visibleLayers(), QList<Layer> { Layer::bored });
    EXPECT_TRUE(viewA->isAnimating()) << "the bored animation loops while shown";
    // Its 28 frames at 7.5 a second hold still between glances: a loop of 3.73 s draws 10 pictures, and the view
    // wakes only for them, not at the 60 Hz of movement.
    PaintRecorder recorder(*viewA);
    const std::size_t firedBefore = scheduler.firedCount();
    settle(3733ms);
    EXPECT_GE(recorder.regions.size(), 9);
    EXPECT_LE(recorder.regions.size(), 11);
    EXPECT_LE(scheduler.firedCount() - firedBefore, 11u + 38u + 4u)
        << "with the resting pointer's ten reads a second and the blink timer's few";
    // A new picture repaints the buddy itself, not the whole square the animation is framed in.
    for (const QRegion &region : std::as_const(recorder.regions)) {
        EXPECT_LE(region.boundingRect().width(), 30);
        EXPECT_LE(region.boundingRect().height(), 30);
    }
    pointer.moveTo({ 110, 500 });
    settle();
    EXPECT_EQ(viewA->visibleLayers(), QList<Layer> { Layer::icon });
}

TEST_F(BlueCursorViewTest, AWavingOrBoredBuddyFadesIntoTheListeningGlyphWithNoFrameWithoutIt)
{
    const struct {
        const char *what;
        std::function<void()> bringUp;
        Layer glyph;
    } cases[] = {
        { "waving",
            [&] {
                companion.triggerHandWave();
                settle(500ms);
            },
            Layer::handWave },
        { "bored",
            [&] {
                scheduler.advance(60s);
                settle();
            },
            Layer::bored },
    };
    showViews();
    QPoint rest(400, 300);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        companion.setVoiceState(CompanionVoiceState::idle);
        rest += QPoint(40, 0);
        pointer.moveTo(rest);
        settle(PointerSampler::restingInterval);
        settle(5s);
        c.bringUp();
        ASSERT_EQ(viewA->visibleLayers(), QList<Layer> { c.glyph });

        // The key goes down: through the change of glyphs, every frame shows the buddy plainly.
        companion.setVoiceState(CompanionVoiceState::listening);
        for (int frame = 0; frame < 20; ++frame) {
            settle(16ms);
            EXPECT_GE(strongestAlpha(rendered(*viewA)), 128) << "frame " << frame;
        }
        settle();
        EXPECT_EQ(viewA->visibleLayers(), QList<Layer> { Layer::waveform });
    }
}

TEST_F(BlueCursorViewTest, WithoutACompositorEveryChangeOfGlyphsShowsAGlyphWholeInEveryFrame)
{
    // Nothing is translucent on an uncomposited desktop: a shaped window shows what it paints at least half over as
    // it is, premultiplied, so a glyph fading through half would show dark. Through each change of glyphs of a turn
    // (the key down, the key up, the answer) every frame there holds a glyph painted whole; a composited window fades.
    show();
    OverlayWindow window(QGuiApplication::primaryScreen(), true, scheduler);
    auto *view = new BlueCursorView(a(), companion, scheduler);
    window.setContentView(view);
    window.orderFrontRegardless();
    settle();
    using enum CompanionVoiceState;
    for (const bool shaped : { true, false }) {
        SCOPED_TRACE(shaped ? "shaped" : "composited");
        window.setShaped(shaped);
        settle();
        int fading = 0;
        for (const CompanionVoiceState state : { listening, processing, idle }) {
            companion.setVoiceState(state);
            for (int frame = 0; frame < 24; ++frame) {
                settle(16ms);
                const int alpha = strongestAlpha(renderedAroundTheBuddy(*view));
                if (shaped) {
                    EXPECT_EQ(alpha, 255) << "state " << int(state) << ", frame " << frame;
                }
                fading += alpha < 255 ? 1 : 0;
            }
            settle();
        }
        EXPECT_EQ(fading > 0, !shaped);
    }
}

TEST_F(BlueCursorViewTest, DrawsTheBuddyAtThePointerOffsetOnThePointersDisplayOnly)
{
    showViews();
    settle();
    const QImage onA = rendered(*viewA);
    // The disc is centred 35 pt right of and 25 pt below the pointer at (100, 500); below its eyes it is blue.
    EXPECT_TRUE(isBuddyBlue(onA.pixel(135, 525 + 7)));
    EXPECT_EQ(qAlpha(onA.pixel(100, 500)), 0) << "nothing under the pointer itself";
    EXPECT_EQ(qAlpha(onA.pixel(135 + 40, 525)), 0);
    EXPECT_EQ(viewA->drawnCursorPosition(), QPointF(135, 525));

    const QImage onB = rendered(*viewB);
    int opaque = 0;
    for (int y = 0; y < onB.height(); y += 4) {
        for (int x = 0; x < onB.width(); x += 4) {
            opaque += qAlpha(onB.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(opaque, 0);

    // Onto the second display: it draws the buddy there at once, already in place.
    pointer.moveTo({ 1920 + 300, 200 });
    settle(PointerSampler::restingInterval);
    EXPECT_EQ(viewB->visibleLayers(), QList<Layer> { Layer::icon });
    EXPECT_EQ(viewB->drawnCursorPosition(), QPointF(335, 225));
    EXPECT_TRUE(viewA->visibleLayers().isEmpty());
    EXPECT_TRUE(isBuddyBlue(rendered(*viewB).pixel(335, 225 + 7)));
}

TEST_F(BlueCursorViewTest, RepaintsOnlyWhatChangedAndNothingWhileStill)
{
    showViews();
    settle();
    PaintRecorder recorder(*viewA);
    // Until the first blink (2.8 s after appearing with this random source).
    settle(1500ms);
    EXPECT_TRUE(recorder.regions.isEmpty()) << "a still buddy costs no frames";
    EXPECT_FALSE(viewA->isAnimating());

    pointer.moveTo({ 400, 300 });
    settle(PointerSampler::restingInterval);
    EXPECT_TRUE(viewA->isAnimating()) << "the spring carries the buddy to the pointer";
    ASSERT_FALSE(recorder.regions.isEmpty());
    for (const QRegion &region : std::as_const(recorder.regions)) {
        EXPECT_LT(region.boundingRect().width() * region.boundingRect().height(), 400 * 300)
            << "only the old and new places of the buddy";
    }
    settle(1s);
    EXPECT_FALSE(viewA->isAnimating());
    EXPECT_EQ(viewA->drawnCursorPosition(), QPointF(435, 325));
}

TEST_F(BlueCursorViewTest, ABlinkRepaintsTheGlyphAloneNotItsShadow)
{
    showViews();
    settle();
    PaintRecorder recorder(*viewA);
    // The first blink closes the eyes 2.8 s after appearing (with this random source) and opens them 110 ms later.
    settle(2s);
    ASSERT_EQ(recorder.regions.size(), 2);
    const QRectF sprite = viewA->layerRect(Layer::icon);
    for (const QRegion &region : std::as_const(recorder.regions)) {
        EXPECT_LE(region.boundingRect().width(), BlueCursorView::iconSize.width() + 2);
        EXPECT_LE(region.boundingRect().height(), BlueCursorView::iconSize.height() + 2);
        EXPECT_TRUE(sprite.contains(region.boundingRect())) << "inside what the icon draws";
    }
}

TEST_F(BlueCursorViewTest, AMovingPointerPacesTheFramesWithoutASecondClock)
{
    showViews();
    settle();
    // A mouse that moves between every two reads, and one that reports half as often (many mice and touchpads
    // do): reads that find the pointer where it was leave the drawing to the view's own clock, which must tick
    // on the reads' frames rather than between them.
    for (const int movesEvery : { 1, 2 }) {
        SCOPED_TRACE(movesEvery);
        PaintRecorder recorder(*viewA);
        const std::size_t firedBefore = scheduler.firedCount();
        constexpr int steps = 60;
        for (int step = 1; step <= steps; ++step) {
            if (step % movesEvery == 0) {
                pointer.moveTo({ 100.0 + 5 * step, 500.0 + 100 * movesEvery });
            }
            scheduler.advance(PointerSampler::interval);
            QApplication::processEvents();
        }
        const auto frames = int(steps * PointerSampler::interval * PointerSampler::framesPerSecond / 1s);
        EXPECT_GE(int(recorder.regions.size()), frames - 8);
        EXPECT_LE(int(recorder.regions.size()), frames + 2) << "one repaint per frame";
        EXPECT_LE(int(scheduler.firedCount() - firedBefore), frames + 4) << "the frame clock woke beside the reads";
        settle();
    }
}

TEST_F(BlueCursorViewTest, ABuddyThatOnlyMovesIsMovedByItsSpriteAndPaintedAgainOnceItChanges)
{
    show();
    const auto record = std::make_shared<SpriteDraws>();
    OverlayWindow window(QGuiApplication::primaryScreen(), false, scheduler);
    BlueCursorView *view = showWithSprite(window, record);
    const QPoint inWindow = view->mapTo(&window, QPoint());
    const QRect before = view->layerRect(Layer::icon).toAlignedRect().translated(inWindow);
    PaintRecorder recorder(*view);

    // A move inside the window's margin, read frame by frame: every frame is a draw of one picture, none a paint.
    pointer.moveTo({ 160, 540 });
    for (int frame = 0; frame < 40; ++frame) {
        scheduler.advance(PointerSampler::interval);
        QApplication::processEvents();
    }
    EXPECT_TRUE(recorder.regions.isEmpty()) << "the unchanged picture was painted again";
    ASSERT_GT(record->draws.size(), 5);
    const SpriteDraws::Draw first = record->draws.first();
    EXPECT_EQ(first.window, window.internalWinId());
    EXPECT_TRUE(first.clear.contains(before)) << "the icon as painted is cleared";
    EXPECT_TRUE(showsBuddyBlue(first.picture));
    for (qsizetype i = 1; i < record->draws.size(); ++i) {
        const SpriteDraws::Draw &draw = record->draws[i];
        EXPECT_EQ(draw.key, first.key) << "one picture, sent once";
        EXPECT_EQ(draw.clear, QRect(record->draws[i - 1].at, first.picture.size())) << "the last place is cleared";
        EXPECT_NE(draw.at, record->draws[i - 1].at) << "a frame that moves nothing draws nothing";
    }
    // Once the buddy has come to rest, the window shows exactly what a paint of the view would.
    settle(300ms);
    ASSERT_FALSE(view->isAnimating());
    const SpriteDraws::Draw last = record->draws.last();
    const QRect lastPlace(last.at, first.picture.size());
    EXPECT_EQ(pixelsUnlikeAPaint(*view, last), 0);

    // The next change of the picture (the first blink) is painted, over every place the sprite left differing from
    // the window's painted copy.
    settle(2s);
    ASSERT_FALSE(recorder.regions.isEmpty());
    EXPECT_TRUE(recorder.regions.first().contains(before.translated(-inWindow)));
    EXPECT_TRUE(recorder.regions.first().contains(lastPlace.translated(-inWindow)));
    // Moving on with its eyes open again, the buddy's picture is the one the server already holds.
    const qsizetype drawsBeforeBlink = record->draws.size();
    pointer.moveTo({ 120, 560 });
    settle();
    ASSERT_GT(record->draws.size(), drawsBeforeBlink);
    EXPECT_EQ(record->draws.last().key, first.key);

    // A shaped window (its shape follows the paints) and a sprite that cannot draw: moves are painted.
    for (const bool shaped : { true, false }) {
        SCOPED_TRACE(shaped ? "shaped window" : "the sprite refuses");
        window.setShaped(shaped);
        record->refuses = !shaped;
        settle();
        const qsizetype drawsBefore = record->draws.size();
        recorder.regions.clear();
        pointer.moveTo({ shaped ? 200.0 : 140.0, 520 });
        settle(PointerSampler::restingInterval);
        settle();
        EXPECT_EQ(record->draws.size(), drawsBefore);
        EXPECT_FALSE(recorder.regions.isEmpty());
    }
}

TEST_F(BlueCursorViewTest, ABoredBuddyShowsItsNextPicturesWithItsSpriteAndIsPaintedOnceItChanges)
{
    show();
    const auto record = std::make_shared<SpriteDraws>();
    OverlayWindow window(QGuiApplication::primaryScreen(), false, scheduler);
    BlueCursorView *view = showWithSprite(window, record);
    const qsizetype drawsAtRest = record->draws.size();
    scheduler.advance(60s);
    settle();
    ASSERT_EQ(view->visibleLayers(), QList<Layer> { Layer::bored });
    // Once faded in, the glyph as painted is cleared by the first draw.
    ASSERT_GT(record->draws.size(), drawsAtRest);
    EXPECT_TRUE(record->draws[drawsAtRest].clear.contains(
        view->layerRect(Layer::bored).toAlignedRect().translated(view->mapTo(&window, QPoint()))));

    // A loop of the animation: each new picture is one draw in the place of the last, and nothing is painted.
    PaintRecorder recorder(*view);
    const qsizetype drawsBefore = record->draws.size();
    settle(3733ms);
    EXPECT_TRUE(recorder.regions.isEmpty()) << "a new picture was painted";
    ASSERT_GE(record->draws.size() - drawsBefore, 9);
    std::set<qint64> keys;
    for (qsizetype i = drawsBefore; i < record->draws.size(); ++i) {
        const SpriteDraws::Draw &draw = record->draws[i];
        const SpriteDraws::Draw &previous = record->draws[i - 1];
        keys.insert(draw.key);
        EXPECT_EQ(draw.at, previous.at);
        EXPECT_LE(draw.picture.width(), 30) << "the buddy's pixels, not the animation's whole square";
        EXPECT_EQ(draw.clear, QRect(previous.at, previous.picture.size()));
        EXPECT_NE(draw.key, previous.key) << "a picture that did not change was drawn";
    }
    EXPECT_GE(keys.size(), 5u) << "the loop's pictures";
    // The screen shows exactly what a paint would (the glyph lies at a fraction of a pixel).
    EXPECT_EQ(pixelsUnlikeAPaint(*view, record->draws.last()), 0);
    // A sprite that cannot draw: the next pictures are painted, over the place it drew at first.
    const QRect drewAt = QRect(record->draws.last().at, record->draws.last().picture.size());
    record->refuses = true;
    settle(3733ms);
    ASSERT_GE(recorder.regions.size(), 9);
    EXPECT_TRUE(recorder.regions.first().contains(drewAt.translated(-view->mapTo(&window, QPoint()))));
    record->refuses = false;
    recorder.regions.clear();
    settle(3733ms);
    EXPECT_LE(recorder.regions.size(), 1) << "drawn with the sprite again once it can";

    // The pointer moving ends the boredom: the fade is painted, first over the place the sprite drew at.
    const QRect lastPlace = QRect(record->draws.last().at, record->draws.last().picture.size());
    pointer.moveTo({ 130, 520 });
    settle(PointerSampler::restingInterval);
    settle();
    ASSERT_FALSE(recorder.regions.isEmpty());
    EXPECT_TRUE(recorder.regions.first().contains(lastPlace.translated(-view->mapTo(&window, QPoint()))));
    EXPECT_EQ(view->visibleLayers(), QList<Layer> { Layer::icon });
}

TEST_F(BlueCursorViewTest, ABuddyThatOnlyFollowsThePointerIsLeftToItsSpriteUntilAnythingChanges)
{
    const auto record = std::make_shared<SpriteDraws>();
    OverlayWindow window(QGuiApplication::primaryScreen(), false, scheduler);
    BlueCursorView *view = showFollowing(window, record);
    const QPoint inWindow = view->mapTo(&window, QPoint());

    // The view draws the first move; from then on the sprite follows alone, and nothing here reads the pointer or
    // wakes.
    ASSERT_TRUE(beginFollowing(*record, { 110, 505 }));
    EXPECT_TRUE(sampler.isHandedOver());
    EXPECT_FALSE(view->isAnimating());
    const QSize picture = record->draws.last().picture.size();
    const qsizetype draws = record->draws.size();
    PaintRecorder recorder(*view);

    // The follower's frames, the pointer moving on and coming to rest (time stands still here meanwhile).
    const QPoint rest(160, 540);
    pointer.moveTo(rest);
    const int reads = pointer.reads();
    std::optional<QPoint> at;
    for (int frame = 1; frame <= 90; ++frame) {
        const QPoint pointerAt = frame < 30 ? QPoint(110 + frame * 50 / 30, 505 + frame * 35 / 30) : rest;
        at = record->followFrame(pointerAt, std::chrono::milliseconds(17 * frame));
        ASSERT_TRUE(at) << "frame " << frame;
    }
    QApplication::processEvents();
    EXPECT_EQ(pointer.reads(), reads);
    EXPECT_EQ(record->draws.size(), draws);
    EXPECT_TRUE(recorder.regions.isEmpty());

    // Anything else changing (a key going down) takes the frames back where the sprite left the buddy: at rest
    // where the pointer rests, with the place the sprite drew at painted along with the change.
    companion.setVoiceState(CompanionVoiceState::listening);
    EXPECT_EQ(record->ended, 1);
    EXPECT_FALSE(sampler.isHandedOver());
    EXPECT_EQ(view->drawnCursorPosition(), OverlayGeometry::followPosition(rest, displayA));
    settle(PointerSampler::interval);
    ASSERT_FALSE(recorder.regions.isEmpty());
    EXPECT_TRUE(recorder.regions.first().contains(QRect(*at, picture).translated(-inWindow)));

    // A capture asking what the window shows stops the sprite at once and is told where the buddy is; the
    // pointer's reads come back once the loop turns.
    companion.setVoiceState(CompanionVoiceState::idle);
    settle();
    ASSERT_TRUE(beginFollowing(*record, { 170, 545 }));
    at = record->followFrame({ 175, 548 }, 17ms);
    ASSERT_TRUE(at);
    const std::optional<QRect> part = WindowConcealmentGate::shared().paintedPart(window.internalWinId());
    EXPECT_EQ(record->ended, record->begun);
    ASSERT_TRUE(part);
    EXPECT_TRUE(part->contains(QRect(*at, picture)));
    QApplication::processEvents();
    EXPECT_FALSE(sampler.isHandedOver());

    // The sprite stopping on its own (the pointer gone to the other display) gives the reads back as well.
    settle();
    ASSERT_TRUE(beginFollowing(*record, { 180, 550 }));
    pointer.moveTo({ 2000, 300 });
    EXPECT_FALSE(record->followFrame({ 2000, 300 }, 17ms));
    QApplication::processEvents();
    EXPECT_EQ(record->ended, record->begun);
    EXPECT_FALSE(sampler.isHandedOver());
    settle();
    EXPECT_TRUE(view->visibleLayers().isEmpty());
}

TEST_F(BlueCursorViewTest, APointerLeavingTheWindowsRoomTakesTheWindowAlongAcrossTheEdgeItCrossed)
{
    const auto record = std::make_shared<SpriteDraws>();
    OverlayWindow window(QGuiApplication::primaryScreen(), false, scheduler);
    BlueCursorView *view = showFollowing(window, record);
    ASSERT_TRUE(beginFollowing(*record, { 110, 505 }));
    const QPoint startWindow = record->followed.window;
    EXPECT_EQ(startWindow, window.geometry().topLeft());
    const QSize picture = record->draws.last().picture.size();
    PaintRecorder recorder(*view);

    // The pointer goes 400 px to the right and rests: the picture leaves the room its window has, and the window
    // goes along to the right, level with where it was; the picture stays inside it in every frame, here and below.
    const QPoint rest(510, 505);
    pointer.moveTo(rest);
    QList<QPoint> windows;
    for (int frame = 1; frame <= 90; ++frame) {
        const QPoint pointerAt = frame < 40 ? QPoint(110 + frame * 10, 505) : rest;
        ASSERT_TRUE(record->followFrame(pointerAt, std::chrono::milliseconds(17 * frame))) << "frame " << frame;
        const WindowSprite::Place &place = record->followed;
        EXPECT_TRUE(QRect(QPoint(), window.size()).contains(QRect(place.at, picture))) << "frame " << frame;
        if (windows.isEmpty() || windows.last() != place.window) {
            windows.append(place.window);
        }
    }
    ASSERT_GT(windows.size(), 1) << "the window never moved";
    for (const QPoint &moved : windows) {
        EXPECT_EQ(moved.y(), startWindow.y());
    }
    EXPECT_GT(windows.last().x(), startWindow.x() + 200);

    // The pointer then goes to and fro over 380 px, five times: the window moves once more at most, and from then
    // on holds the whole way.
    const qsizetype movesBefore = windows.size();
    for (int frame = 91; frame <= 470; ++frame) {
        const int swing = (frame - 91) % 76;
        const QPoint pointerAt(swing < 38 ? 510 - swing * 10 : 130 + (swing - 38) * 10, 505);
        ASSERT_TRUE(record->followFrame(pointerAt, std::chrono::milliseconds(17 * frame))) << "frame " << frame;
        const WindowSprite::Place &place = record->followed;
        EXPECT_TRUE(QRect(QPoint(), window.size()).contains(QRect(place.at, picture))) << "frame " << frame;
        if (windows.last() != place.window) {
            windows.append(place.window);
        }
    }
    EXPECT_LE(windows.size() - movesBefore, 1);
    QApplication::processEvents();
    EXPECT_TRUE(recorder.regions.isEmpty());

    // Stopped (a capture asking what the window shows), the window is where the sprite left it, the buddy is named
    // where it was drawn, and a paint shows there what the sprite drew.
    const std::optional<QRect> part = WindowConcealmentGate::shared().paintedPart(window.internalWinId());
    EXPECT_EQ(record->ended, 1);
    EXPECT_EQ(window.geometry().topLeft(), windows.last());
    ASSERT_TRUE(part);
    EXPECT_TRUE(part->contains(QRect(record->followed.at, picture)));
    const SpriteDraws::Draw last = record->draws.last();
    EXPECT_EQ(pixelsUnlikeAPaint(*view, { last.window, last.picture, last.key, record->followed.at, QRect() }), 0);
}

TEST_F(BlueCursorViewTest, WaveformRedrawsAtMost36TimesASecondAndOnlyWhileListening)
{
    showViews();
    companion.setVoiceState(CompanionVoiceState::listening);
    settle();
    PaintRecorder recorder(*viewA);
    for (int frame = 0; frame < 60; ++frame) {
        settle(16ms);
    }
    const int paints = int(recorder.regions.size());
    EXPECT_GE(paints, 25);
    EXPECT_LE(paints, 36);

    companion.setVoiceState(CompanionVoiceState::responding);
    settle();
    recorder.regions.clear();
    settle(1s);
    EXPECT_TRUE(recorder.regions.isEmpty());
}

TEST_F(BlueCursorViewTest, AHiddenViewDoesNoWorkAndShowsTheCurrentStateWhenShownAgain)
{
    showViews();
    settle();
    viewA->hide();
    companion.setVoiceState(CompanionVoiceState::processing);
    settle();
    EXPECT_FALSE(viewA->isAnimating());
    EXPECT_EQ(viewA->visibleLayers(), QList<Layer> { Layer::icon }) << "nothing computed while hidden";

    viewA->show();
    EXPECT_EQ(viewA->visibleLayers(), QList<Layer> { Layer::spinner });
    EXPECT_EQ(viewA->layerOpacity(Layer::spinner), 1.0) << "shown as it stands, no fade replayed";
    EXPECT_TRUE(viewA->isAnimating());
}

TEST_F(BlueCursorViewTest, GreetingBubbleIsMeasuredAndSitsBesideTheBuddy)
{
    showViews(/*isFirstAppearance=*/true);
    // The buddy fades in over the greeting's 2 s (ease-in), on the greeting display only.
    advanceTo(500ms);
    QApplication::processEvents();
    EXPECT_GT(viewA->layerOpacity(Layer::icon), 0.0);
    EXPECT_LT(viewA->layerOpacity(Layer::icon), 0.3);
    EXPECT_TRUE(viewA->isAnimating());
    advanceTo(2500ms);
    QApplication::processEvents();
    ASSERT_TRUE(a().isGreetingBubbleShown());
    EXPECT_TRUE(viewA->visibleLayers().contains(Layer::greetingBubble));
    const QSizeF size = a().bubbleSize();
    EXPECT_GT(size.width(), 16 + 30) << "text and 8 pt padding on both sides";
    EXPECT_GT(size.height(), 8 + 8);
    // Its left edge starts 10 pt right of the buddy's centre, its middle 18 pt below it.
    const QImage image = rendered(*viewA);
    const QPointF centre = viewA->drawnCursorPosition();
    EXPECT_TRUE(isBuddyBlue(image.pixel(int(centre.x() + 12), int(centre.y() + 18))));
    EXPECT_EQ(qAlpha(image.pixel(int(centre.x() + 10 + size.width() + 12), int(centre.y() + 18))), 0);
    EXPECT_FALSE(viewB->visibleLayers().contains(Layer::greetingBubble));
}

TEST_F(BlueCursorViewTest, TheFlyingBuddyAndItsLabelAreDrawnOnTheTargetsDisplayOnly)
{
    showViews();
    pointer.moveTo({ 2500, 500 }); // the mouse is on the second display
    settle(16ms);
    companion.setPointingTarget({ QPointF(900, 300), displayA, QStringLiteral("save") });
    scheduler.runPending();
    QApplication::processEvents();
    settle(300ms);
    // Mid-flight: drawn where the flight puts it, without the spring, grown by the flight's pulse.
    EXPECT_EQ(viewA->visibleLayers(), QList<Layer> { Layer::icon });
    EXPECT_EQ(viewA->drawnCursorPosition(), a().cursorPosition());
    EXPECT_GT(viewA->layerRect(Layer::icon).width(), 24 * 1.1);
    EXPECT_TRUE(viewB->visibleLayers().isEmpty()) << "the pending target hides the buddy elsewhere";

    settle(1500ms);
    ASSERT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::pointingAtTarget);
    EXPECT_EQ(a().navigationBubbleText(), QStringLiteral("save"));
    EXPECT_TRUE(viewA->visibleLayers().contains(Layer::navigationBubble));
    EXPECT_GT(a().navigationBubbleSize().width(), 16.0);
    const QRectF label = viewA->layerRect(Layer::navigationBubble);
    EXPECT_GT(label.center().x(), a().cursorPosition().x() + 10) << "to the right of the buddy";
    EXPECT_TRUE(
        isBuddyBlue(rendered(*viewA).pixel(int(a().cursorPosition().x() + 14), int(a().cursorPosition().y() + 18))));
}

TEST_F(BlueCursorViewTest, ABuddyTakingOffIsDrawnAtOnceWhileOtherFramesRun)
{
    showViews();
    settle();
    companion.setVoiceState(CompanionVoiceState::processing); // the spinner's frames run
    settle(100ms);
    ASSERT_TRUE(viewA->isAnimating());
    // Just after one of those frames, as a reply ends: the spinner goes and the target comes.
    PaintRecorder recorder(*viewA);
    ASSERT_TRUE(scheduler.advanceUntil(
        [&] {
            QApplication::processEvents();
            return !recorder.regions.isEmpty();
        },
        100ms, 1ms));
    companion.setVoiceState(CompanionVoiceState::idle);
    companion.setPointingTarget({ QPointF(900, 300), displayA, QStringLiteral("save") });
    scheduler.runPending();
    QApplication::processEvents();
    ASSERT_TRUE(a().isFlying());
    EXPECT_NE(a().cursorPosition(), QPointF(135, 525));
    EXPECT_EQ(viewA->drawnCursorPosition(), a().cursorPosition()) << "drawn under way, not a frame later";
    // Not fading in under the waiting glyph as that fades out: the buddy would be all but gone as it leaves.
    EXPECT_EQ(viewA->layerOpacity(Layer::icon), 1.0) << "the flying glyph whole from its first frame";
}

TEST_F(BlueCursorViewTest, EveryFrameOfATakeOffShowsTheBuddyAlsoAfterThePointerRestedAMinute)
{
    // As a turn that ends by pointing goes: the key down and up, the spinner while the answer comes, then at once
    // back to idle with the target, and the reply spoken a moment into the flight. A pointer at rest for a minute
    // by then has left the buddy bored in idle, which a glyph beside the pointer shows and a flying buddy must not.
    const struct {
        const char *what;
        Scheduler::Duration stillBeforeTheKey;
    } cases[] = { { "pointer moved a moment ago", 2s }, { "pointer at rest for a minute", 61s } };
    showViews();
    QPoint rest(300, 500);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        moveOn(rest);
        settle(c.stillBeforeTheKey);
        askAndBePointedAt();
        ASSERT_TRUE(a().isFlying());
        PaintRecorder recorder(*viewA);
        for (int frame = 0; frame < 40; ++frame) {
            if (frame == 9) {
                companion.setVoiceState(CompanionVoiceState::responding);
            }
            EXPECT_TRUE(showsBuddyBlue(rendered(*viewA))) << "frame " << frame << " of the flight";
            settle(16ms);
        }
        // Each frame reaches the window in one piece: painted as several rectangles, the buddy's last place would be
        // cleared and its new one drawn by requests of their own, and a compositor could show the frame between.
        ASSERT_GT(recorder.regions.size(), 40);
        for (const QRegion &region : std::as_const(recorder.regions)) {
            EXPECT_EQ(region.rectCount(), 1) << "a frame of the flight painted as " << region.rectCount() << " parts";
        }
        // The label, its hold and the flight back; then the reply ends.
        settle(10s);
        ASSERT_FALSE(companion.pointingTarget().screenLocation);
        companion.setVoiceState(CompanionVoiceState::idle);
        settle();
    }
}

TEST_F(BlueCursorViewTest, AGlyphTakingTheIconsPlaceBesideThePointerLeavesNoFrameWithoutTheBuddy)
{
    // The wave and the bored loop come in from nothing where the icon was. A turn that ends by pointing, with a
    // pointer that has rested a minute by the time the buddy lands back beside it, leaves the buddy bored at once as it
    // lands; a greeting answered on the way back has it wave as it lands. At rest the same changes come a minute after
    // the pointer last moved, and with a greeting. Through each, every frame shows the buddy plainly: from the start
    // of the way back to a second after the landing, or for two seconds at rest.
    enum class Change { landing, landingAsAWaveIsAskedFor, boredAtRest, waveAtRest };
    const struct {
        const char *what;
        Scheduler::Duration still; // since the pointer last moved, before the key goes down or the frames begin
        Change change;
        Layer after;
    } cases[] = {
        { "a turn, the pointer moved a moment ago", 2s, Change::landing, Layer::icon },
        { "a turn, the pointer at rest for a minute by the landing", 54s, Change::landing, Layer::bored },
        { "a turn, the buddy bored before the key-down", 61s, Change::landing, Layer::bored },
        { "a turn, a wave asked for on the way back", 2s, Change::landingAsAWaveIsAskedFor, Layer::handWave },
        { "at rest, a minute after the pointer last moved", 59s, Change::boredAtRest, Layer::bored },
        { "at rest, a wave asked for", 2s, Change::waveAtRest, Layer::handWave },
    };
    showViews();
    QPoint rest(300, 500);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        moveOn(rest);
        settle(PointerSampler::restingInterval);
        settle(c.still);
        int frames = 120;
        if (c.change == Change::landing || c.change == Change::landingAsAWaveIsAskedFor) {
            // Asked, answered by pointing, spoken while the buddy points; back to idle before it flies back.
            askAndBePointedAt();
            settle(150ms);
            companion.setVoiceState(CompanionVoiceState::responding);
            settle(1500ms);
            companion.setVoiceState(CompanionVoiceState::idle);
            ASSERT_TRUE(scheduler.advanceUntil(
                [&] {
                    QApplication::processEvents();
                    return a().isReturningToCursor();
                },
                10s, 16ms));
            frames = int(FlightPath::longestSeconds * FlightPath::framesPerSecond) + 60;
        }
        if (c.change == Change::landingAsAWaveIsAskedFor || c.change == Change::waveAtRest) {
            companion.triggerHandWave();
        }
        std::string fault;
        for (int frame = 0; frame < frames; ++frame) {
            settle(16ms);
            if (const int alpha = strongestAlpha(renderedAroundTheBuddy(*viewA)); alpha < 128 && fault.empty()) {
                fault = "frame " + std::to_string(frame) + " shows the buddy at an alpha of " + std::to_string(alpha);
            }
        }
        EXPECT_TRUE(fault.empty()) << fault;
        EXPECT_EQ(a().buddyNavigationMode(), BuddyNavigationMode::followingCursor);
        EXPECT_EQ(viewA->visibleLayers(), QList<Layer> { c.after });
        settle(3s); // the wave over
    }
}

namespace {

// A companion whose introduction video player can be set, for the video layer.
class VideoCompanion final : public CursorBuddyCompanion
{
public:
    QMediaPlayer *player = nullptr;
    double opacity = 1;
    CompanionVoiceState voiceState() const override { return CompanionVoiceState::idle; }
    CursorVisibilityMode cursorVisibilityMode() const override { return CursorVisibilityMode::visible; }
    PointingTarget pointingTarget() const override { return {}; }
    int handWaveTriggerCounter() const override { return 0; }
    double currentAudioPowerLevel() const override { return 0; }
    QMediaPlayer *onboardingVideoPlayer() const override { return player; }
    bool showOnboardingVideo() const override { return player != nullptr; }
    double onboardingVideoOpacity() const override { return opacity; }
    double onboardingVideoAnimationDuration() const override { return 0; }
    bool showOnboardingPrompt() const override { return false; }
    QString onboardingPromptText() const override { return {}; }
    double onboardingPromptOpacity() const override { return 0; }
    AssistantLanguageOption selectedAssistantLanguageOption() const override
    {
        return AssistantLanguageOption::english;
    }
    void presentOnboardingVideo() override { }
    void tearDownOnboardingVideo() override { }
    void clearDetectedElementLocation() override { }
    void setPlayer(QMediaPlayer *value)
    {
        player = value;
        Q_EMIT onboardingVideoPlayerChanged();
    }
};

QVideoFrame redFrame()
{
    QVideoFrame frame(QVideoFrameFormat(QSize(16, 9), QVideoFrameFormat::Format_BGRA8888));
    frame.map(QVideoFrame::WriteOnly);
    for (int y = 0; y < 9; ++y) {
        auto *line = reinterpret_cast<quint32 *>(frame.bits(0) + y * frame.bytesPerLine(0));
        std::fill(line, line + 16, 0xFFFF0000u);
    }
    frame.unmap();
    return frame;
}

} // namespace

TEST(BlueCursorViewVideo, TheVideoShowsBesideTheBuddyOnTheMousesDisplayAndFailuresReachTheCaller)
{
    VirtualScheduler scheduler;
    FakePointerLocation pointer { QPointF(100, 200) };
    FakeRandomSource random;
    VideoCompanion companion;
    PointerSampler sampler { pointer, scheduler };
    CursorBuddyOverlayModel overlay(
        { QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1280, 1024) }, false, false, companion, sampler, scheduler, random);
    overlay.appear();
    BlueCursorView here(*overlay.buddies().at(0), companion, scheduler);
    BlueCursorView elsewhere(*overlay.buddies().at(1), companion, scheduler);
    here.show();
    elsewhere.show();
    QSignalSpy failures(&here, &BlueCursorView::onboardingVideoFailed);

    QMediaPlayer player;
    companion.setPlayer(&player);
    player.videoSink()->setVideoFrame(redFrame());
    scheduler.advance(100ms);
    QApplication::processEvents();
    EXPECT_TRUE(here.visibleLayers().contains(Layer::onboardingVideo));
    EXPECT_FALSE(elsewhere.visibleLayers().contains(Layer::onboardingVideo));

    // Its top-left corner is 10 pt right of and 18 pt below the buddy at (135, 225); rounded corners stay clear.
    const QImage image = rendered(here);
    EXPECT_EQ(image.pixel(135 + 10 + 20, 225 + 18 + 20), qRgba(255, 0, 0, 255));
    EXPECT_EQ(image.pixel(135 + 10 + 640, 225 + 18 + 350), qRgba(255, 0, 0, 255));
    EXPECT_NE(image.pixel(135 + 10, 225 + 18), qRgba(255, 0, 0, 255));
    EXPECT_NE(image.pixel(135 + 10 + 660 + 2, 225 + 18 + 100), qRgba(255, 0, 0, 255));

    // A source the player cannot play: the view reports it and keeps drawing the rest.
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("introduction.m3u8"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a playlist");
    file.close();
    player.setSource(QUrl::fromLocalFile(path));
    player.play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 15000));
    EXPECT_TRUE(here.visibleLayers().contains(Layer::icon));

    companion.setPlayer(nullptr);
    scheduler.advance(100ms);
    QApplication::processEvents();
    EXPECT_FALSE(here.visibleLayers().contains(Layer::onboardingVideo));
}

TEST_F(BlueCursorViewTest, EachShowingOfTheSpinnerStartsItsTurnAfresh)
{
    showViews();
    settle();
    // The buddy rests at (135, 525); the ring's gap is at three o'clock when a turn begins.
    const QPoint threeOClock(135 + 7, 525);
    const QPoint nineOClock(135 - 7, 525);
    companion.setVoiceState(CompanionVoiceState::processing);
    settle(1000ms);
    companion.setVoiceState(CompanionVoiceState::idle);
    settle(200ms);
    companion.setVoiceState(CompanionVoiceState::processing);
    // 1.6 s is two whole turns from the new showing; had the first showing's turn gone on, the gap would now
    // be at nine o'clock.
    settle(1600ms);
    const QImage image = rendered(*viewA);
    EXPECT_EQ(qAlpha(image.pixel(threeOClock)), 0);
    EXPECT_GT(qAlpha(image.pixel(nineOClock)), 200);
}
