#include "overlay/BlueCursorView.h"

#include "overlay/BlueCursorViewModel.h"
#include "overlay/BuddyIconGlyph.h"
#include "overlay/BuddyWaveformGlyph.h"
#include "overlay/CursorBuddyCompanion.h"
#include "overlay/OverlayGeometry.h"
#include "overlay/OverlayWindow.h"
#include "overlay/PointerSampler.h"
#include "platform/WindowConcealmentGate.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

using namespace std::chrono_literals;

namespace {

using Layer = BlueCursorView::Layer;
using Time = BlueCursorView::Time;

constexpr int index(Layer layer)
{
    return int(layer);
}

constexpr SpringParameters followSpring { 0.2, 0.6 };
constexpr SpringParameters bubbleScaleSpring { 0.4, 0.6 };
constexpr Transition iconVoiceTransition { EasingCurve::easeIn, 250ms };
constexpr Transition glyphVoiceTransition { EasingCurve::easeIn, 150ms };
constexpr Transition animationGlyphTransition { EasingCurve::easeIn, 200ms };
constexpr Transition promptTransition { EasingCurve::easeOut, 400ms };
constexpr Transition navigationBubbleTransition { EasingCurve::easeOut, 500ms };
constexpr Transition audioLevelTransition { EasingCurve::linear, 80ms };
constexpr double greetingShadowOpacity = 0.16;
constexpr double navigationShadowOpacity = 0.18;
constexpr QMarginsF bubblePadding { 8, 4, 8, 4 };
constexpr double bubbleCornerRadius = 6;
constexpr double videoCornerRadius = 10;
constexpr int waveformBarCount = 5;
constexpr Time halfFrame { 8 };

Time toTime(Scheduler::Duration duration)
{
    return std::chrono::duration_cast<Time>(duration);
}

bool isSpringSettled(const SpringValue<QPointF> &spring, Time now)
{
    return spring.isSettled(now, 0.05);
}

// Where a window of `length` starts along one way, for a picture over [first, last] that crossed its edge going
// `forwards` (or back), having been over [seenFirst, seenLast] in the window as it is: over all of
// that where it fits, with up to a margin of room ahead (and the pixel a paint wants around the picture), else round
// the picture alone, at `fitted`; in the display, which ends at `end`.
int alongAxis(int first, int last, int seenFirst, int seenLast, bool forwards, int length, int fitted, int end)
{
    constexpr int edge = 2;
    const int slack = length - 2 * edge - (forwards ? last - seenFirst + 1 : seenLast - first + 1);
    if (slack < 0) {
        return fitted;
    }
    const int ahead = std::min(OverlayWindow::frameMargin, slack);
    const int start = forwards ? last + 1 + edge + ahead - length : first - edge - ahead;
    return std::clamp(start, 0, end + 1 - length);
}

} // namespace

// The icon following the pointer on the sprite's thread as the frames here would draw it: the spring pulled towards
// the pointer's follow position, and the picture where a paint would put the icon. A picture leaving the room its
// window has takes the window along, as a paint would fit the window around it, as long as the window keeps its size
// there. It stops where a frame here would do more than move the picture: the pointer leaving the display, or the
// window having to change its size.
class BlueCursorView::IconFollow final : public WindowSprite::Follow
{
public:
    // `window` is the icon's window, and `pictureOffset` the picture's top-left from the icon's centre, both in the
    // view's coordinates, which are the display's.
    IconFollow(const SpringValue<QPointF> &spring, QPointF centre, Time start, const QRectF &screenFrame,
        QPointF pictureOffset, qreal ratio, const QRect &window, QSize pictureSize)
        : m_spring(spring)
        , m_centre(centre)
        , m_start(start)
        , m_screenFrame(screenFrame)
        , m_display(QPoint(), screenFrame.size().toSize())
        , m_pictureOffset(pictureOffset)
        , m_ratio(ratio)
        , m_window(window)
        , m_pictureSize(pictureSize)
    {
    }

    std::optional<WindowSprite::Place> place(QPoint pointer, std::chrono::milliseconds elapsed) override
    {
        const QPointF global(pointer);
        if (!OverlayGeometry::containsHalfOpen(m_screenFrame, global)) {
            return std::nullopt;
        }
        const Time now = m_start + elapsed;
        const QPointF target = OverlayGeometry::followPosition(global, m_screenFrame);
        if (m_spring.target() != target) {
            m_spring.setTarget(target, now);
        }
        if (isSpringSettled(m_spring, now)) {
            m_spring.jumpTo(m_spring.target());
        }
        const QPointF centre = m_spring.value(now);
        const QRect need = QRectF(centre + m_pictureOffset, QSizeF(m_pictureSize) / m_ratio).toAlignedRect();
        m_seen = m_seen.isEmpty() ? need : (m_seen | need);
        QRect picture(pictureAt(centre), m_pictureSize);
        if (const QRect room = this->room(); !room.contains(picture)) {
            const QRect fitted = OverlayWindow::frameAround(need, m_display);
            if (fitted.size() != m_window.size()) {
                return std::nullopt;
            }
            // The window moves only across the edge the picture crossed, and only as far as it still holds where the
            // picture has been in it: a pointer going to and fro, or round in circles, is then soon followed without
            // any more moves.
            QPoint topLeft = m_window.topLeft();
            if (picture.left() < room.left() || picture.right() > room.right()) {
                topLeft.setX(alongAxis(need.left(), need.right(), m_seen.left(), m_seen.right(),
                    picture.right() > room.right(), m_window.width(), fitted.x(), m_display.right()));
            }
            if (picture.top() < room.top() || picture.bottom() > room.bottom()) {
                topLeft.setY(alongAxis(need.top(), need.bottom(), m_seen.top(), m_seen.bottom(),
                    picture.bottom() > room.bottom(), m_window.height(), fitted.y(), m_display.bottom()));
            }
            m_window.moveTopLeft(topLeft);
            m_seen = (m_seen & m_window) | need;
            picture.moveTopLeft(pictureAt(centre));
            if (!this->room().contains(picture)) {
                return std::nullopt;
            }
        }
        m_centre = centre;
        return WindowSprite::Place { picture.topLeft(), windowOnScreen() };
    }

    // The window's top-left on the screen, in device pixels.
    QPoint windowOnScreen() const
    {
        const QPointF topLeft = (m_screenFrame.topLeft() + QPointF(m_window.topLeft())) * m_ratio;
        return topLeft.toPoint();
    }

    // After the following: the spring as it goes on, and the icon's centre as last drawn.
    const SpringValue<QPointF> &spring() const { return m_spring; }
    QPointF centre() const { return m_centre; }

private:
    // Where a paint puts the picture for the icon at `centre`, in the window's pixels.
    QPoint pictureAt(QPointF centre) const
    {
        const QPointF topLeft = (centre + m_pictureOffset - QPointF(m_window.topLeft())) * m_ratio;
        return QPoint(qRound(topLeft.x()), qRound(topLeft.y()));
    }
    // Where the picture may go in its window: anywhere, with the pixel of room a paint would want around it.
    QRect room() const { return QRect(QPoint(), (QSizeF(m_window.size()) * m_ratio).toSize()).adjusted(2, 2, -2, -2); }

    SpringValue<QPointF> m_spring;
    QPointF m_centre;
    const Time m_start;
    const QRectF m_screenFrame;
    const QRect m_display;
    const QPointF m_pictureOffset;
    const qreal m_ratio;
    QRect m_window;
    const QSize m_pictureSize;
    // Where the picture has been in the window's place, in the display's coordinates.
    QRect m_seen;
};

BlueCursorView::BlueCursorView(BlueCursorViewModel &model, CursorBuddyCompanion &companion, Scheduler &scheduler,
    QWidget *parent, std::unique_ptr<WindowSprite> sprite)
    : QWidget(parent)
    , m_model(model)
    , m_companion(companion)
    , m_scheduler(scheduler)
    , m_clock(scheduler, 60)
    , m_position(model.cursorPosition(), followSpring)
    , m_navigationBubbleScale(1.0, bubbleScaleSpring)
    , m_handWave(QStringLiteral("handWave"), false)
    , m_bored(QStringLiteral("bored"), true)
    , m_connecting(QStringLiteral("Connecting"), true)
    , m_bubbles(64)
    , m_iconSprites(32)
    , m_sprite(std::move(sprite))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    resize(model.screenFrame().size().toSize());

    m_bubbleFont = font();
    m_bubbleFont.setPixelSize(11);
    m_bubbleFont.setWeight(QFont::Medium);

    connect(&m_model, &BlueCursorViewModel::changed, this, &BlueCursorView::refresh);
    connect(&m_video, &OnboardingVideoView::frameChanged, this, &BlueCursorView::refresh);
    connect(&m_video, &OnboardingVideoView::playbackFailed, this, &BlueCursorView::onboardingVideoFailed);
}

BlueCursorView::~BlueCursorView()
{
    namePaintedPart(false);
    if (m_readsHandedOver) {
        if (std::exchange(m_following, false)) {
            m_sprite->endFollow();
        }
        m_model.pointer().dropHandOver();
    }
}

QList<BlueCursorView::Layer> BlueCursorView::visibleLayers() const
{
    QList<Layer> layers;
    for (int i = 0; i < layerCount; ++i) {
        if (m_frames[size_t(i)].opacity > 0) {
            layers.append(Layer(i));
        }
    }
    return layers;
}

double BlueCursorView::layerOpacity(Layer layer) const
{
    return m_frames[size_t(index(layer))].opacity;
}

QRectF BlueCursorView::layerRect(Layer layer) const
{
    return m_frames[size_t(index(layer))].rect;
}

bool BlueCursorView::isShowingSubtleIcon() const
{
    return layerOpacity(Layer::icon) > 0 && (m_frames[size_t(index(Layer::icon))].content & 2) != 0;
}

void BlueCursorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    namePaintedPart(true);
    for (LottieAnimationView *animation : { &m_handWave, &m_bored, &m_connecting }) {
        animation->prepare(devicePixelRatioF());
    }
    // Whatever changed while hidden is shown as it stands, without replaying fades; the first showing plays the
    // transitions under way (the greeting's fade-in).
    refreshNow(/*jump=*/m_hasSynced);
}

void BlueCursorView::hideEvent(QHideEvent *event)
{
    takeBackFrames();
    QWidget::hideEvent(event);
    namePaintedPart(false);
    m_clock.stop();
    m_nextPicture.reset();
    m_isStale = true;
    // Shown again, the window puts back its painted copy: the places the sprite drew at are painted first.
    m_spriteLive = false;
}

void BlueCursorView::refresh()
{
    takeBackFrames();
    if (!isVisible()) {
        m_isStale = true;
        return;
    }
    if (m_clock.isRunning() && !m_isStale && !m_isRefreshing) {
        // While frames are running, a change that comes between two of them (the pointer's reads, about 60 a
        // second while it moves) is drawn at once and the frame clock counts on from there: the pointer then
        // paces the drawing, and the clock wakes the view only when nothing else did. A change right after a
        // frame only retargets the animations; the next frame draws it. Either way one repaint per frame.
        const Time now = toTime(m_scheduler.monotonicNow());
        // The buddy taking off for a target is not kept waiting for the next frame.
        const bool takesOff = m_model.isFlying() && m_model.currentNavigationSessionID() != m_drawnNavigationSessionID;
        if (now - m_lastFrameTime < halfFrame && !takesOff) {
            syncTargets(now, false);
            return;
        }
        refreshNow(false, Repaint::now);
        if (m_clock.isRunning()) {
            m_clock.start([this] { drawFrame(); });
        }
        return;
    }
    refreshNow(m_isStale && m_hasSynced);
}

void BlueCursorView::drawFrame()
{
    takeBackFrames();
    if (isVisible()) {
        refreshNow(m_isStale && m_hasSynced, Repaint::now);
    }
}

void BlueCursorView::refreshNow(bool jump, Repaint repaint)
{
    takeBackFrames();
    // Reporting a measured bubble size back to the model makes it announce a change while we are here.
    if (m_isRefreshing) {
        m_refreshAgain = true;
        return;
    }
    m_isRefreshing = true;
    do {
        m_refreshAgain = false;
        m_spriteMoved = false;
        const Time now = toTime(m_scheduler.monotonicNow());
        m_lastFrameTime = now;
        const bool takesOff = m_model.isFlying() && m_model.currentNavigationSessionID() != m_drawnNavigationSessionID;
        m_drawnNavigationSessionID = m_model.currentNavigationSessionID();
        // Asked once a refresh.
        if (const qreal ratio = OverlayWindow::pixelRatioOf(*this); ratio != m_spriteRatio) {
            m_spriteRatio = ratio;
            m_bubbles.clear();
            m_iconSprites.clear();
            m_iconBoundsKey = noIconBounds;
            m_videoShadow = {};
            // The sprite's picture too was drawn for the old ratio.
            m_spritePicture = QImage();
        }
        syncTargets(now, jump);
        if (takesOff) {
            // The flying glyph is whole from the first frame: fading in under the waiting glyph as it fades out, it
            // would leave the buddy all but invisible at the start of its way.
            EasedValue &icon = m_opacity[size_t(index(Layer::icon))];
            if (icon.value(now) < icon.target()) {
                icon.jumpTo(icon.target());
            }
        }
        syncPlayback(now);
        if (isSpringSettled(m_position, now)) {
            m_position.jumpTo(m_position.target());
        }
        m_drawnPosition = m_position.value(now);
        bool moving = false;
        std::optional<Time> nextPicture;
        // Most frames of a moving buddy hand these to the sprite: a region is only put together for a paint.
        QVarLengthArray<QRect, 2 * layerCount> dirtyRects;
        // What a window sprite needs to know: the one layer visible before or now (none when several are), and how
        // it was.
        std::optional<Layer> shown;
        bool severalShown = false;
        LayerFrame shownBefore;
        for (int i = 0; i < layerCount; ++i) {
            const LayerFrame frame = computeFrame(Layer(i), now, moving, nextPicture);
            LayerFrame &painted = m_frames[size_t(i)];
            if (painted.opacity > 0 || frame.opacity > 0) {
                severalShown = severalShown || shown.has_value();
                shown = Layer(i);
                shownBefore = painted;
            }
            if (frame == painted) {
                continue;
            }
            if (const std::optional<QRectF> blinked = blinkedPart(Layer(i), painted, frame)) {
                dirtyRects.append(blinked->toAlignedRect());
            } else {
                if (painted.opacity > 0) {
                    dirtyRects.append(painted.rect.toAlignedRect());
                }
                if (frame.opacity > 0) {
                    dirtyRects.append(frame.rect.toAlignedRect());
                }
            }
            painted = frame;
        }
        const bool changed
            = std::any_of(dirtyRects.cbegin(), dirtyRects.cend(), [](const QRect &rect) { return !rect.isEmpty(); });
        QRegion dirty;
        // What the sprite drew, nothing paints.
        if (!changed || severalShown || !shown || !drawBeside(*shown, shownBefore)) {
            for (const QRect &rect : dirtyRects) {
                dirty += rect;
            }
            if (!spriteArea().isEmpty() && (changed || !m_spriteLive)) {
                dirty += m_spriteArea;
                m_spriteArea = QRegion();
                m_spriteLive = false;
            }
        }
        if (!dirty.isEmpty()) {
            // As one rectangle: the toolkit puts each rectangle of a region on the window with a request of its own,
            // and a compositor showing the window between the one that clears the buddy's last place and the one
            // that draws its new place (far apart in a flight) would show a frame without the buddy.
            const QRect whole = dirty.boundingRect();
            if (repaint == Repaint::now) {
                QWidget::repaint(whole);
            } else {
                update(whole);
            }
        }
        m_nextPicture.reset();
        if (moving && isVisible()) {
            if (!m_clock.isRunning()) {
                m_clock.start([this] { drawFrame(); });
            }
        } else {
            m_clock.stop();
            // A slow animation alone (the bored loop, at most 15 pictures a second and still between glances) wakes
            // the view only when its picture changes instead of 60 times a second.
            if (nextPicture && isVisible()) {
                const auto delay = std::max(Time(0), *nextPicture - now);
                m_nextPicture
                    = ScheduledTimer(m_scheduler, m_scheduler.schedule(delay, nullptr, [this] { drawFrame(); }));
            }
        }
        jump = false;
    } while (m_refreshAgain);
    m_isStale = false;
    m_hasSynced = true;
    m_isRefreshing = false;
    followAlone();
}

void BlueCursorView::followAlone()
{
    // Only a buddy that nothing but the pointer moves: the icon alone, at its opacity, following a moving pointer.
    if (!m_sprite || m_readsHandedOver || !m_spriteMoved || m_nextPicture.isActive() || !isVisible()
        || !m_model.animatesCursorPosition() || m_model.isFlying()) {
        return;
    }
    for (int i = 0; i < layerCount; ++i) {
        if (Layer(i) != Layer::icon && m_frames[size_t(i)].opacity > 0) {
            return;
        }
    }
    const Time now = toTime(m_scheduler.monotonicNow());
    PointerSampler &pointer = m_model.pointer();
    auto *overlay = qobject_cast<OverlayWindow *>(window());
    if (m_opacity[size_t(index(Layer::icon))].isAnimating(now) || !pointer.readsFrames() || overlay == nullptr
        || !overlay->canDrawBeside()) {
        return;
    }
    const QRect window(-mapTo(overlay, QPoint()), overlay->size());
    auto follow = std::make_shared<IconFollow>(m_position, m_drawnPosition, now, m_model.screenFrame(),
        m_iconBounds.topLeft(), m_spriteRatio, window, m_spritePicture.size());
    const quint64 serial = ++m_followSerial;
    const auto stopped = [view = QPointer<BlueCursorView>(this), serial] {
        if (view && view->m_following && view->m_followSerial == serial) {
            view->m_model.pointer().takeBack();
        }
    };
    if (!m_sprite->follow(follow, follow->windowOnScreen(), stopped)) {
        return;
    }
    if (!pointer.handOver([this] {
            m_readsHandedOver = false;
            endFollow();
        })) {
        m_sprite->endFollow();
        return;
    }
    m_follow = std::move(follow);
    m_following = true;
    m_readsHandedOver = true;
    m_clock.stop();
    overlay->setDrawingBesideMeanwhile(true);
}

void BlueCursorView::endFollow()
{
    if (!m_following) {
        return;
    }
    m_following = false;
    const std::optional<WindowSprite::Place> place = m_sprite->endFollow();
    const std::shared_ptr<IconFollow> follow = std::exchange(m_follow, nullptr);
    m_position = follow->spring();
    m_drawnPosition = follow->centre();
    LayerFrame &icon = m_frames[size_t(index(Layer::icon))];
    const QPointF shift = m_drawnPosition - icon.centre;
    icon.centre = m_drawnPosition;
    icon.rect.translate(shift);
    auto *overlay = qobject_cast<OverlayWindow *>(window());
    if (place) {
        // A window the sprite moved along keeps its new place; the view moves back within it, which repaints it.
        if (overlay != nullptr) {
            overlay->movedBeside(place->window);
        }
        m_spriteDrawn.moveTopLeft(place->at);
        m_spriteDrawnInView = viewRectOf(m_spriteDrawn);
        m_spriteAreaPending = true;
    }
    m_paintedBounds = visibleBounds();
    if (overlay != nullptr) {
        overlay->setDrawingBesideMeanwhile(false);
        overlay->drewBeside();
    }
    // The spring may still be settling, with nothing else to wake the view.
    if (isVisible()) {
        m_clock.start([this] { drawFrame(); });
    }
}

void BlueCursorView::takeBackFrames()
{
    if (m_readsHandedOver) {
        m_model.pointer().takeBack();
        stopFollowing();
    }
}

void BlueCursorView::stopFollowing()
{
    if (m_following) {
        endFollow();
        QMetaObject::invokeMethod(this, &BlueCursorView::takeBackFrames, Qt::QueuedConnection);
    }
}

QRect BlueCursorView::viewRectOf(const QRect &pixels) const
{
    const QPoint offset = mapTo(window(), QPoint());
    return QRectF(QPointF(pixels.topLeft()) / m_spriteRatio - QPointF(offset), QSizeF(pixels.size()) / m_spriteRatio)
        .toAlignedRect();
}

bool BlueCursorView::drawBeside(Layer layer, const LayerFrame &was)
{
    // After a paint or a hiding, the sprite starts again only once the places it drew at have been painted.
    if (!m_sprite || (!m_spriteLive && !spriteArea().isEmpty())) {
        return false;
    }
    auto *overlay = qobject_cast<OverlayWindow *>(window());
    if (overlay == nullptr || !overlay->canDrawBeside()) {
        return false;
    }
    const LayerFrame &now = m_frames[size_t(index(layer))];
    LayerFrame same = was;
    same.centre = now.centre;
    same.rect = now.rect;
    LottieAnimationView *animation = animationOf(layer);
    if (animation != nullptr) {
        if (!animation->isLoaded()) {
            return false;
        }
        same.content = now.content; // its next picture
    } else if (layer != Layer::icon) {
        return false;
    }
    if (was.opacity <= 0 || same != now || now.scale != 1) {
        return false;
    }
    const qreal ratio = m_spriteRatio;
    const QPoint offset = mapTo(window(), QPoint());
    const qint64 opacityKey = std::lround(now.opacity * 4095);
    // The picture at the layer's opacity, of `size` device pixels at `pixelRatio`.
    const auto atOpacity = [&](const QSize &size, qreal pixelRatio, const std::function<void(QPainter &)> &paint) {
        QImage picture(size, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(pixelRatio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setOpacity(std::clamp(now.opacity, 0.0, 1.0));
        paint(painter);
        return picture;
    };
    QPoint at;
    if (animation == nullptr) {
        const bool subtle = (now.content & 2) != 0;
        const bool blinking = (now.content & 1) != 0;
        // The picture is the icon's sprite at the layer's opacity: the same picture wherever the buddy goes, so the
        // server keeps it from one move to the next.
        const qint64 pictureKey = (qint64(iconSpriteKey(subtle, blinking, now.value)) << 12) | opacityKey;
        if (pictureKey != m_spriteKey || m_spritePicture.isNull()) {
            const BuddyGlyph::Sprite &sprite = iconSprite(subtle, blinking, now.value);
            m_spritePicture = atOpacity(
                sprite.pixmap.size(), ratio, [&](QPainter &painter) { painter.drawPixmap(QPointF(), sprite.pixmap); });
            m_spriteKey = pictureKey;
        }
        // Where a paint puts the sprite: at the nearest whole pixel. This frame's icon bounds are the sprite's.
        const QPointF topLeft = (now.centre + m_iconBounds.topLeft() + QPointF(offset)) * ratio;
        at = QPoint(qRound(topLeft.x()), qRound(topLeft.y()));
    } else {
        // A frame-by-frame glyph alone shows its next picture where a paint would put it; the server is sent each
        // new picture once (of the few pixels its frames paint).
        const qint64 pictureKey = (qint64(1) << 62) | (qint64(index(layer)) << 56) | (now.content << 12) | opacityKey;
        if (pictureKey != m_spriteKey || m_spritePicture.isNull()) {
            const QImage picture = animation->pictureImage(int(now.content), ratio);
            m_spritePicture = now.opacity >= 1
                ? picture
                : atOpacity(picture.size(), 1, [&](QPainter &painter) { painter.drawImage(QPointF(), picture); });
            m_spriteKey = pictureKey;
        }
        at = animation->picturePlace(now.centre + QPointF(offset), ratio);
    }
    if (!m_spriteLive) {
        // The sprite clears the layer as last painted first.
        m_spriteEntry = was.rect.toAlignedRect();
        m_spriteDrawn = QRectF(QPointF(m_spriteEntry.topLeft() + offset) * ratio, QSizeF(m_spriteEntry.size()) * ratio)
                            .toAlignedRect();
        m_spriteDrawnKey = -1;
    }
    // A spring settling moves the buddy by less than a pixel in its last frames: those send nothing.
    const bool draws = at != m_spriteDrawn.topLeft() || m_spriteKey != m_spriteDrawnKey;
    if (draws && !m_sprite->draw(window()->internalWinId(), m_spritePicture, m_spriteKey, at, m_spriteDrawn)) {
        return false;
    }
    m_spriteLive = true;
    m_spriteMoved = draws;
    m_spriteDrawn = QRect(at, m_spritePicture.size());
    m_spriteDrawnKey = m_spriteKey;
    m_spriteDrawnInView = viewRectOf(m_spriteDrawn);
    m_spriteAreaPending = true;
    // Captures clear what is on the screen.
    m_paintedBounds = visibleBounds();
    overlay->drewBeside();
    return true;
}

const QRegion &BlueCursorView::spriteArea()
{
    if (m_spriteAreaPending) {
        m_spriteAreaPending = false;
        m_spriteArea = QRegion(m_spriteEntry) | m_spriteDrawnInView;
    }
    return m_spriteArea;
}

std::optional<QRectF> BlueCursorView::blinkedPart(Layer layer, const LayerFrame &before, const LayerFrame &after)
{
    LayerFrame opened = after;
    opened.content = before.content;
    if (layer != Layer::icon || after.opacity <= 0 || opened != before || (before.content ^ after.content) != 1) {
        return std::nullopt;
    }
    // The eyes lie inside the glyph, and its shadow (the glyph's outline) stays as it was.
    const QSizeF size = iconSize * after.scale;
    return QRectF(after.centre - QPointF(size.width() / 2, size.height() / 2), size).adjusted(-1, -1, 1, 1);
}

void BlueCursorView::setOpacityTarget(Layer layer, double target, Time now, Transition transition, bool jump)
{
    EasedValue &opacity = m_opacity[size_t(index(layer))];
    if (jump) {
        opacity.jumpTo(target);
    } else if (opacity.target() != target) {
        opacity.animateTo(target, now, transition);
    }
}

void BlueCursorView::syncTargets(Time now, bool jump)
{
    const CompanionVoiceState voiceState = m_companion.voiceState();
    const bool voiceChanged = voiceState != m_lastVoiceState;
    const bool cursorOpacityChanged = m_model.cursorOpacity() != m_lastCursorOpacity;
    const bool handWaveChanged = m_model.showHandWave() != m_lastShowHandWave;
    const bool boredChanged = m_model.showBored() != m_lastShowBored;
    m_lastVoiceState = voiceState;
    m_lastCursorOpacity = m_model.cursorOpacity();
    m_lastShowHandWave = m_model.showHandWave();
    m_lastShowBored = m_model.showBored();

    // A fade of the whole buddy (the greeting's fade-in) wins over a glyph's own animation.
    const auto glyphTransition = [&](bool ownChange, Transition own) {
        if (cursorOpacityChanged) {
            return m_model.cursorOpacityTransition();
        }
        return ownChange ? own : Transition {};
    };
    const BlueCursorViewModel::GlyphOpacities glyphs = m_model.glyphOpacities();
    const Transition handWaveTransition = glyphTransition(handWaveChanged || voiceChanged, animationGlyphTransition);
    const Transition boredTransition = glyphTransition(boredChanged || voiceChanged, animationGlyphTransition);
    // The wave and the bored loop come in from nothing where the icon was: the icon goes out as the one taking its
    // place comes in, over the same time, or for a few frames the buddy would be all but gone (landing beside a
    // pointer that has rested a minute, for one). When they go, the icon is back at once beneath them.
    const auto comesIn = [&](Layer layer, double target) {
        return target > m_opacity[size_t(index(layer))].target();
    };
    Transition iconTransition = glyphTransition(voiceChanged, iconVoiceTransition);
    if (glyphs.icon < m_opacity[size_t(index(Layer::icon))].target()) {
        if (comesIn(Layer::handWave, glyphs.handWave)) {
            iconTransition = handWaveTransition;
        } else if (comesIn(Layer::bored, glyphs.bored)) {
            iconTransition = boredTransition;
        }
    }
    setOpacityTarget(Layer::icon, glyphs.icon, now, iconTransition, jump);
    setOpacityTarget(Layer::handWave, glyphs.handWave, now, handWaveTransition, jump);
    setOpacityTarget(Layer::bored, glyphs.bored, now, boredTransition, jump);
    setOpacityTarget(Layer::waveform, glyphs.waveform, now, glyphTransition(voiceChanged, glyphVoiceTransition), jump);
    setOpacityTarget(
        Layer::connecting, glyphs.connecting, now, glyphTransition(voiceChanged, glyphVoiceTransition), jump);
    setOpacityTarget(Layer::spinner, glyphs.spinner, now, glyphTransition(voiceChanged, glyphVoiceTransition), jump);

    setOpacityTarget(Layer::greetingBubble, m_model.bubbleOpacity(), now, m_model.bubbleOpacityTransition(), jump);
    setOpacityTarget(Layer::onboardingPrompt, m_companion.onboardingPromptOpacity(), now, promptTransition, jump);
    setOpacityTarget(Layer::navigationBubble, m_model.navigationBubbleOpacity(), now, navigationBubbleTransition, jump);
    const auto videoDuration = Time(std::llround(std::max(0.0, m_companion.onboardingVideoAnimationDuration()) * 1000));
    setOpacityTarget(
        Layer::onboardingVideo, m_model.onboardingVideoOpacity(), now, { EasingCurve::easeInOut, videoDuration }, jump);

    if (jump) {
        m_audioLevel.jumpTo(m_companion.currentAudioPowerLevel());
    } else if (m_audioLevel.target() != m_companion.currentAudioPowerLevel()) {
        m_audioLevel.animateTo(m_companion.currentAudioPowerLevel(), now, audioLevelTransition);
    }

    // The spring smooths following; a flight puts every frame exactly where it belongs. A buddy that is not on
    // this display is not animated at all: it is simply where the pointer is when it comes (back) onto it.
    const QPointF target = m_model.cursorPosition();
    const bool onScreen = m_model.isBuddyVisibleOnThisScreen() || m_model.onboardingVideoOpacity() > 0;
    const bool wasOnScreen = m_positionWasOnScreen;
    m_positionWasOnScreen = onScreen;
    if (jump || !m_model.animatesCursorPosition() || !onScreen || !wasOnScreen) {
        m_position.jumpTo(target);
    } else if (m_position.target() != target) {
        m_position.setTarget(target, now);
    }
    const double bubbleScale = m_model.navigationBubbleScale();
    if (jump || !m_model.isNavigationBubbleShown()) {
        m_navigationBubbleScale.jumpTo(bubbleScale);
    } else if (m_navigationBubbleScale.target() != bubbleScale) {
        m_navigationBubbleScale.setTarget(bubbleScale, now);
    }

    m_video.setPlayer(m_companion.onboardingVideoPlayer());

    // The greeting and the onboarding prompt share one measured size.
    if (m_model.isGreetingBubbleShown()) {
        m_model.setBubbleSize(bubble(m_model.welcomeText(), greetingShadowOpacity).size);
    } else if (m_model.isOnboardingPromptShown()) {
        m_model.setBubbleSize(bubble(m_companion.onboardingPromptText(), greetingShadowOpacity).size);
    }
    if (m_model.isNavigationBubbleShown()) {
        m_model.setNavigationBubbleSize(bubble(m_model.navigationBubbleText(), navigationShadowOpacity).size);
    }
}

void BlueCursorView::syncPlayback(Time now)
{
    // The animated glyphs start from their first frame each time they come up, and play on until they have faded
    // out: stopped at once, the wave or the bored glyph would vanish while the glyph taking its place (the listening
    // one at a key-down) is still all but transparent, and for a few frames the buddy would be nowhere.
    const auto shown = [&](Layer layer) {
        const EasedValue &opacity = m_opacity[size_t(index(layer))];
        return opacity.target() > 0 || opacity.value(now) > 0;
    };
    if (m_model.handWavePlaybackID() != m_lastHandWavePlaybackID) {
        m_lastHandWavePlaybackID = m_model.handWavePlaybackID();
        if (m_model.showHandWave()) {
            m_handWave.play(now);
        }
    }
    for (auto [layer, animation] : { std::pair { Layer::handWave, &m_handWave }, std::pair { Layer::bored, &m_bored },
             std::pair { Layer::connecting, &m_connecting } }) {
        if (shown(layer) != animation->isPlaying()) {
            shown(layer) ? animation->play(now) : animation->stop();
        }
    }
    if (shown(Layer::spinner) != m_spinnerShown) {
        m_spinnerShown = shown(Layer::spinner);
        m_spinnerStart = now;
    }
}

BlueCursorView::LayerFrame BlueCursorView::computeFrame(
    Layer layer, Time now, bool &moving, std::optional<Time> &nextPicture)
{
    const EasedValue &easedOpacity = m_opacity[size_t(index(layer))];
    LayerFrame frame;
    frame.opacity = easedOpacity.value(now);
    const bool fading = easedOpacity.isAnimating(now);

    const QPointF position = m_drawnPosition;

    switch (layer) {
    case Layer::greetingBubble:
    case Layer::onboardingPrompt:
    case Layer::navigationBubble: {
        QString text;
        double shadowOpacity = greetingShadowOpacity;
        if (layer == Layer::greetingBubble) {
            text = m_model.isGreetingBubbleShown() ? m_model.welcomeText() : QString();
        } else if (layer == Layer::onboardingPrompt) {
            text = m_model.isOnboardingPromptShown() ? m_companion.onboardingPromptText() : QString();
        } else {
            text = m_model.isNavigationBubbleShown() ? m_model.navigationBubbleText() : QString();
            shadowOpacity = navigationShadowOpacity;
        }
        if (text.isEmpty() || frame.opacity <= 0) {
            return {};
        }
        const Bubble drawn = bubble(text, shadowOpacity);
        const QSizeF measured
            = layer == Layer::navigationBubble ? m_model.navigationBubbleSize() : m_model.bubbleSize();
        frame.centre = OverlayGeometry::bubbleCentre(position, measured.isEmpty() ? drawn.size : measured);
        if (layer == Layer::navigationBubble) {
            frame.scale = m_navigationBubbleScale.value(now);
            if (m_navigationBubbleScale.isSettled(now, 0.001)) {
                m_navigationBubbleScale.jumpTo(m_navigationBubbleScale.target());
                frame.scale = m_navigationBubbleScale.target();
            } else {
                moving = true;
            }
        }
        const QRectF sprite(drawn.sprite.topLeft, drawn.sprite.pixmap.deviceIndependentSize());
        frame.rect
            = QRectF(frame.centre + sprite.topLeft() * frame.scale, sprite.size() * frame.scale).adjusted(-1, -1, 1, 1);
        frame.text = text;
        moving = moving || fading || !isSpringSettled(m_position, now);
        return frame;
    }
    case Layer::onboardingVideo: {
        if (frame.opacity <= 0 || !m_video.hasFrame()) {
            moving = moving || (fading && m_video.hasFrame());
            return {};
        }
        frame.centre = OverlayGeometry::onboardingVideoCentre(position);
        const BuddyGlyph::Sprite &shadow = videoShadow();
        frame.rect = QRectF(frame.centre + shadow.topLeft, shadow.pixmap.deviceIndependentSize());
        frame.content = qint64(m_video.frameSerial());
        moving = moving || fading || !isSpringSettled(m_position, now);
        return frame;
    }
    case Layer::icon: {
        if (frame.opacity <= 0) {
            moving = moving || fading;
            return {};
        }
        const bool subtle = m_model.isShowingSubtleIdleIcon();
        const bool blinking = m_model.isBlinking();
        const BlueCursorViewModel::Shadow shadow = m_model.iconShadow();
        // The sprite's bounds change only with its picture: a moving buddy asks for them every frame.
        if (const quint32 key = iconSpriteKey(subtle, blinking, shadow.radius); key != m_iconBoundsKey) {
            const BuddyGlyph::Sprite &sprite = iconSprite(subtle, blinking, shadow.radius);
            m_iconBounds = QRectF(sprite.topLeft, sprite.pixmap.deviceIndependentSize());
            m_iconBoundsKey = key;
        }
        frame.centre = position;
        frame.scale = m_model.buddyFlightScale();
        frame.content = (blinking ? 1 : 0) | (subtle ? 2 : 0);
        frame.value = shadow.radius;
        const QRectF &bounds = m_iconBounds;
        frame.rect = QRectF(position + bounds.topLeft() * frame.scale, bounds.size() * frame.scale);
        moving = moving || fading || !isSpringSettled(m_position, now);
        return frame;
    }
    case Layer::handWave:
    case Layer::bored:
    case Layer::connecting: {
        LottieAnimationView &animation = *animationOf(layer);
        if (frame.opacity <= 0 || !animation.isPlaying()) {
            moving = moving || fading;
            return {};
        }
        frame.centre = position;
        // Frames that look exactly like the one before are not drawn again (the bored loop holds still between
        // glances), and the view sleeps until the picture changes.
        frame.content = animation.pictureAt(now, m_spriteRatio);
        frame.rect = animation.paintedBounds(position, m_spriteRatio);
        moving = moving || fading || !isSpringSettled(m_position, now);
        if (const std::optional<Time> next = animation.nextPictureTime(now, m_spriteRatio)) {
            nextPicture = nextPicture ? std::min(*nextPicture, *next) : *next;
        }
        return frame;
    }
    case Layer::waveform: {
        if (frame.opacity <= 0) {
            moving = moving || fading;
            return {};
        }
        // At most 36 pictures a second: the time is taken in whole steps of 1/36 s.
        frame.centre = position;
        frame.content = qint64(now.count()) * BuddyWaveformGlyph::framesPerSecond / 1000;
        frame.value = m_audioLevel.value(now);
        frame.rect = BuddyWaveformGlyph::bounds(position, waveformBarCount).adjusted(-1, -1, 1, 1);
        moving = true;
        return frame;
    }
    case Layer::spinner: {
        if (frame.opacity <= 0) {
            moving = moving || fading;
            return {};
        }
        frame.centre = position;
        frame.value = BuddySpinnerGlyph::angle(now - m_spinnerStart);
        frame.rect = BuddySpinnerGlyph::bounds(position);
        moving = true;
        return frame;
    }
    }
    return frame;
}

void BlueCursorView::paintEvent(QPaintEvent *event)
{
    // What is painted now is right in the painted copy, and the sprite's picture may be painted over.
    spriteArea();
    m_spriteArea -= event->region();
    m_spriteLive = false;
    QPainter painter(this);
    // Clear what is repainted: the window is translucent and keeps its old pixels otherwise.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &rect : event->region()) {
        painter.fillRect(rect, Qt::transparent);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (int i = 0; i < layerCount; ++i) {
        const LayerFrame &frame = m_frames[size_t(i)];
        if (frame.opacity > 0 && event->region().intersects(frame.rect.toAlignedRect())) {
            paintLayer(painter, Layer(i), frame);
        }
    }
    m_paintedBounds = visibleBounds();
}

QRectF BlueCursorView::visibleBounds() const
{
    QRectF bounds;
    for (const LayerFrame &frame : m_frames) {
        if (frame.opacity > 0) {
            bounds |= frame.rect;
        }
    }
    return bounds;
}

QRect BlueCursorView::paintedPart() const
{
    // What the screen shows (the last paint) and what the next paint brings.
    return windowPixels(m_paintedBounds | visibleBounds());
}

QRect BlueCursorView::comingPart() const
{
    return windowPixels(visibleBounds());
}

QRect BlueCursorView::windowPixels(const QRectF &bounds) const
{
    if (bounds.isEmpty()) {
        return {};
    }
    const QRectF inWindow = bounds.translated(mapTo(window(), QPoint()));
    const qreal ratio = OverlayWindow::pixelRatioOf(*this);
    return QRectF(inWindow.topLeft() * ratio, inWindow.size() * ratio).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void BlueCursorView::namePaintedPart(bool shown)
{
    WindowConcealmentGate &gate = WindowConcealmentGate::shared();
    if (m_namedWindow != 0) {
        gate.setPaintedPart(m_namedWindow, {});
        m_namedWindow = 0;
    }
    if (shown && window()->internalWinId() != 0) {
        // The rest of the window is fully transparent, so a capture need only clear this.
        m_namedWindow = window()->internalWinId();
        gate.setPaintedPart(m_namedWindow, [view = QPointer<BlueCursorView>(this)] {
            if (!view) {
                return QRect();
            }
            // A capture, or the window about to move or settle, asks: the sprite stops first, so that the answer
            // is where the buddy is and stays. (Taken back here, the pointer's reads would have every listener
            // change things under whoever asked.)
            view->stopFollowing();
            return view->paintedPart();
        });
    }
}

double BlueCursorView::shownOpacity(Layer layer, double opacity) const
{
    // Without a compositing manager nothing over the desktop is translucent: a shaped window shows each pixel painted
    // at least half over as it is, premultiplied, so a glyph fading through half would turn dark rather than faint,
    // and two glyphs crossing over would both be dark, or both gone, for a few frames. There a glyph coming in shows
    // whole from its first frame and one going out stays whole until it is half gone (the same half as the window's
    // shape); one that stays faint (the subtle icon) is not shown, as the shape would leave it out.
    const auto *overlay = qobject_cast<const OverlayWindow *>(window());
    if (overlay != nullptr && overlay->isShaped()) {
        const bool comingIn = m_opacity[size_t(index(layer))].target() >= 0.5;
        return (comingIn ? opacity > 0 : opacity >= 0.5) ? 1.0 : 0.0;
    }
    return std::clamp(opacity, 0.0, 1.0);
}

void BlueCursorView::paintLayer(QPainter &painter, Layer layer, const LayerFrame &frame)
{
    painter.save();
    const double opacity = shownOpacity(layer, frame.opacity);
    painter.setOpacity(opacity);
    switch (layer) {
    case Layer::greetingBubble:
    case Layer::onboardingPrompt:
    case Layer::navigationBubble: {
        const Bubble drawn
            = bubble(frame.text, layer == Layer::navigationBubble ? navigationShadowOpacity : greetingShadowOpacity);
        painter.translate(frame.centre);
        painter.scale(frame.scale, frame.scale);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, frame.scale != 1);
        painter.drawPixmap(drawn.sprite.topLeft, drawn.sprite.pixmap);
        break;
    }
    case Layer::onboardingVideo: {
        // The shadow follows the video's opacity as well (black at 0.4 of it).
        painter.setOpacity(opacity * opacity);
        const BuddyGlyph::Sprite &shadow = videoShadow();
        painter.drawPixmap(frame.centre + shadow.topLeft, shadow.pixmap);
        painter.setOpacity(opacity);
        const QSizeF size = OverlayGeometry::onboardingVideoSize;
        const QRectF target(frame.centre - QPointF(size.width() / 2, size.height() / 2), size);
        QPainterPath clip;
        clip.addRoundedRect(target, videoCornerRadius, videoCornerRadius);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(clip);
        m_video.paint(painter, target);
        break;
    }
    case Layer::icon: {
        const BuddyGlyph::Sprite &sprite = iconSprite((frame.content & 2) != 0, (frame.content & 1) != 0, frame.value);
        painter.translate(frame.centre);
        painter.scale(frame.scale, frame.scale);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, frame.scale != 1);
        painter.drawPixmap(sprite.topLeft, sprite.pixmap);
        break;
    }
    case Layer::handWave:
    case Layer::bored:
    case Layer::connecting:
        animationOf(layer)->paint(painter, frame.centre, int(frame.content));
        break;
    case Layer::waveform:
        BuddyWaveformGlyph::paint(painter, frame.centre, frame.value, waveformBarCount,
            BuddyWaveformGlyph::listeningBarProfile(), double(frame.content) / BuddyWaveformGlyph::framesPerSecond,
            BuddyGlyph::skyBlue());
        break;
    case Layer::spinner:
        m_spinner.paint(painter, frame.centre, frame.value);
        break;
    }
    painter.restore();
}

LottieAnimationView *BlueCursorView::animationOf(Layer layer)
{
    switch (layer) {
    case Layer::handWave:
        return &m_handWave;
    case Layer::bored:
        return &m_bored;
    case Layer::connecting:
        return &m_connecting;
    default:
        return nullptr;
    }
}

quint32 BlueCursorView::iconSpriteKey(bool subtle, bool blinking, double shadowRadius)
{
    // Shadow radii are kept to a tenth of a point, so a flight's growing shadow reuses a handful of sprites.
    const int tenths = int(std::lround(shadowRadius * 10));
    return (quint32(tenths) << 2) | (blinking ? 1u : 0u) | (subtle ? 2u : 0u);
}

const BuddyGlyph::Sprite &BlueCursorView::iconSprite(bool subtle, bool blinking, double shadowRadius)
{
    const quint32 key = iconSpriteKey(subtle, blinking, shadowRadius);
    const int tenths = int(key >> 2);
    if (const BuddyGlyph::Sprite *cached = m_iconSprites.object(key)) {
        return *cached;
    }
    const QRectF box(-iconSize.width() / 2, -iconSize.height() / 2, iconSize.width(), iconSize.height());
    auto *sprite = new BuddyGlyph::Sprite(BuddyGlyph::shadowedSprite(
        box,
        [&](QPainter &painter) {
            if (subtle) {
                BuddyIconGlyph::paintSubtle(painter, box, blinking);
            } else {
                BuddyIconGlyph::paint(painter, box, blinking, BuddyGlyph::skyBlue());
            }
        },
        subtle ? 0.1 : 0.14, tenths / 10.0, subtle ? QPointF(0, 1) : QPointF(0, 2), devicePixelRatioF()));
    // Only later insertions evict: a sprite of cost 1 fits a cache of 32.
    m_iconSprites.insert(key, sprite);
    return *sprite;
}

BlueCursorView::Bubble BlueCursorView::bubble(const QString &text, double shadowOpacity)
{
    const QString key = QString::number(shadowOpacity) + QLatin1Char('\n') + text;
    if (const Bubble *cached = m_bubbles.object(key)) {
        return *cached;
    }
    // One line at its natural width; the text is drawn as plain text, whatever it contains.
    const QFontMetricsF metrics(m_bubbleFont);
    const QSizeF textSize(std::ceil(metrics.horizontalAdvance(text)), std::ceil(metrics.height()));
    const QSizeF size(textSize.width() + bubblePadding.left() + bubblePadding.right(),
        textSize.height() + bubblePadding.top() + bubblePadding.bottom());
    const QRectF box(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    auto *drawn = new Bubble { BuddyGlyph::shadowedSprite(
                                   box,
                                   [&](QPainter &painter) {
                                       painter.setPen(Qt::NoPen);
                                       painter.setBrush(BuddyGlyph::skyBlue());
                                       painter.drawRoundedRect(box, bubbleCornerRadius, bubbleCornerRadius);
                                       painter.setPen(Qt::white);
                                       painter.setFont(m_bubbleFont);
                                       painter.drawText(box.marginsRemoved(bubblePadding),
                                           Qt::AlignCenter | Qt::TextSingleLine, text);
                                   },
                                   shadowOpacity, 8, QPointF(0, 4), devicePixelRatioF()),
        size };
    const Bubble result = *drawn;
    m_bubbles.insert(key, drawn);
    return result;
}

const BuddyGlyph::Sprite &BlueCursorView::videoShadow()
{
    if (m_videoShadow.pixmap.isNull()) {
        const QSizeF size = OverlayGeometry::onboardingVideoSize;
        const QRectF box(-size.width() / 2, -size.height() / 2, size.width(), size.height());
        m_videoShadow = BuddyGlyph::shadowedSprite(
            box,
            [&](QPainter &painter) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::black);
                painter.drawRoundedRect(box, videoCornerRadius, videoCornerRadius);
            },
            0.4, 12, QPointF(0, 6), devicePixelRatioF(), /*drawContent=*/false);
    }
    return m_videoShadow;
}
