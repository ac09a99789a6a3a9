// The buddy's view over its model: which glyph is drawn in which state, where, and how little it repaints.

#include "overlay/BlueCursorView.h"

#include "BuddyFixture.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>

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

} // namespace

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
    pointer.moveTo({ 110, 500 });
    settle();
    EXPECT_EQ(viewA->visibleLayers(), QList<Layer> { Layer::icon });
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
    settle(16ms);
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
    settle(50ms);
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
