#include "overlay/OverlayWindow.h"

#include "platform/CompositingDetector.h"
#include "platform/WindowConcealmentGate.h"

#include <QBitmap>
#include <QChildEvent>
#include <QCoreApplication>
#include <QImage>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Pixels at least this opaque belong to the shape; fainter ones (soft shadows, the near-invisible backdrop)
// would show as dark fringes on an uncomposited screen.
constexpr int kShapeAlphaThreshold = 128;

// A window this many times the area it would be fitted to shrinks (a bubble or the video went away).
constexpr qint64 kOversizeFactor = 2;

qint64 area(const QRect &rect)
{
    return qint64(rect.width()) * rect.height();
}

int roundUp(int value, int step)
{
    return (value + step - 1) / step * step;
}

QRegion opaqueRegion(const QImage &image, QPoint offset)
{
    QRegion region;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int runStart = -1;
        for (int x = 0; x <= image.width(); ++x) {
            const bool opaque = x < image.width() && qAlpha(line[x]) >= kShapeAlphaThreshold;
            if (opaque && runStart < 0) {
                runStart = x;
            } else if (!opaque && runStart >= 0) {
                region += QRect(offset.x() + runStart, offset.y() + y, x - runStart, 1);
                runStart = -1;
            }
        }
    }
    return region;
}

} // namespace

QRect OverlayWindow::frameAround(const QRect &need, const QRect &display)
{
    const QRect grown = need.adjusted(-frameMargin, -frameMargin, frameMargin, frameMargin);
    QRect frame(grown.topLeft(), QSize(roundUp(grown.width(), frameStep), roundUp(grown.height(), frameStep)));
    // Kept whole inside the display where it fits, cut where it does not.
    frame.moveLeft(std::max(display.left(), std::min(frame.left(), display.right() + 1 - frame.width())));
    frame.moveTop(std::max(display.top(), std::min(frame.top(), display.bottom() + 1 - frame.height())));
    return frame & display;
}

OverlayWindow::OverlayWindow(QScreen *screen, bool shaped, Scheduler &scheduler, CompositingDetector *compositing)
    : QWidget(nullptr,
        Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
            | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
    , m_compositing(compositing)
    , m_scheduler(scheduler)
    , m_shaped(shaped)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Pemo overlay"));
    if (screen != nullptr) {
        m_displayFrame = screen->geometry();
        setScreen(screen);
        setGeometry(m_displayFrame);
    }
    if (m_shaped) {
        // Nothing is painted yet, so nothing may cover the desktop.
        applyShape();
    }
}

OverlayWindow::~OverlayWindow() = default;

void OverlayWindow::setContentView(QWidget *view)
{
    if (m_contentView == view) {
        return;
    }
    if (QWidget *old = m_contentView) {
        m_contentView = nullptr;
        old->hide();
        old->deleteLater();
    }
    m_contentView = view;
    if (view != nullptr) {
        view->setParent(this);
        view->setFocusPolicy(Qt::NoFocus);
        view->setGeometry(QRect(m_displayFrame.topLeft() - pos(), m_displayFrame.size()));
        if (m_shaped) {
            watch(view);
        }
        view->show();
    }
    if (m_shaped) {
        m_shapeRegion = QRegion();
        applyShape();
        noteDirty(rect());
    }
}

void OverlayWindow::setShaped(bool shaped)
{
    if (m_shaped == shaped) {
        return;
    }
    m_shaped = shaped;
    m_shapeRegion = QRegion();
    m_dirty = QRegion();
    if (shaped) {
        if (m_contentView) {
            watch(m_contentView);
        }
        // Nothing is known to be painted until the content has been looked at again.
        applyShape();
        noteDirty(rect());
    } else if (windowHandle() != nullptr) {
        applyShape();
    }
    // Whatever the old mode left on screen is drawn again in the new one.
    update();
}

void OverlayWindow::orderFrontRegardless()
{
    setWindowOpacity(1.0);
    show();
    // An expose paints whatever the content has asked to repaint too, so it is fitted first as well.
    windowHandle()->installEventFilter(this);
    // The content has named its part on being shown; the first paint (also the one the map's expose asks for)
    // then allocates a buffer of the fitted size.
    fitToContent();
    raise();
}

void OverlayWindow::orderOut()
{
    hide();
}

bool OverlayWindow::event(QEvent *event)
{
    // A capture puts what lies beneath the buddy's square of a composited window into its pictures (or clears the
    // square for a moment and puts back what it found there): a frame reaching the screen meanwhile could show in
    // the picture beside the square, or be overwritten. The frames wait in the backing store until the capture lets
    // go. (A shaped window is hidden whole, and its shape follows the paints.)
    if (event->type() == QEvent::UpdateRequest && !m_shaped && WindowConcealmentGate::shared().holds(internalWinId())) {
        if (!std::exchange(m_paintDeferred, true)) {
            connect(
                &WindowConcealmentGate::shared(), &WindowConcealmentGate::released, this,
                [this] {
                    m_paintDeferred = false;
                    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
                },
                Qt::SingleShotConnection);
        }
        return true;
    }
    if (event->type() != QEvent::UpdateRequest) {
        return QWidget::event(event);
    }
    // Frames paint at once (repaint) or when the loop comes round (update); either way the window is moved over
    // the new picture first, and the paint that follows draws the whole moved window, in the same flush. A
    // compositing manager sees the moved window only with its new pixels: in between, the window holds what it
    // showed at its old place, moved along with it, or what the server fills a resized window with, and the buddy
    // would be gone from the screen for a frame. A shaped window keeps showing what it showed until the paint (see
    // placeAt()), and its new shape is worked out before the paint and goes right behind it: the old shape over the
    // new pixels would show the buddy's old place emptied and its new one cut away. Either way no one sees the
    // screen in between: the change is shown at once.
    std::optional<QRect> frame;
    std::optional<QRegion> comingShape;
    if (canFit()) {
        // Asked before the change: the content stops a sprite that moves the window on its own, and waits for it.
        frame = wantedFrame();
        if (m_shaped) {
            comingShape = shapeToCome(*frame);
        }
    }
    bool handled = false;
    const auto paint = [&] {
        if (frame && *frame != frameOnDisplay()) {
            placeAt(*frame);
        }
        m_settling = false;
        m_lastPaint = m_scheduler.monotonicNow();
        handled = QWidget::event(event);
        if (comingShape) {
            m_dirty = QRegion();
            if (*comingShape != m_shapeRegion) {
                m_shapeRegion = *comingShape;
                applyShape();
            }
        }
    };
    if (m_compositing != nullptr && frame && *frame != frameOnDisplay()) {
        m_compositing->showAtOnce(paint);
    } else {
        paint();
    }
    // A picture that shrank with this paint (a fade ended, a bubble went) gets its smaller window with the next
    // one, so that the move and the picture again reach the screen together. (Not again for a geometry already
    // asked for that the platform would not give.)
    if (canFit()) {
        const QRect wanted = wantedFrame();
        if (wanted != frameOnDisplay() && wanted != m_askedFrame) {
            update();
        } else {
            settleIfNeeded();
        }
    }
    return handled;
}

qreal OverlayWindow::pixelRatioOf(const QWidget &widget)
{
    const QWindow *handle = widget.window()->windowHandle();
    return handle != nullptr ? handle->devicePixelRatio() : widget.devicePixelRatioF();
}

bool OverlayWindow::canDrawBeside() const
{
    if (m_shaped || !isVisible() || !canFit()) {
        return false;
    }
    const QRect wanted = wantedFrame();
    return wanted == frameOnDisplay();
}

void OverlayWindow::movedBeside(QPoint topLeft)
{
    if (!m_contentView) {
        return;
    }
    const QPointF global = QPointF(topLeft) / pixelRatioOf(*this);
    const QRect frame(global.toPoint() - m_displayFrame.topLeft(), size());
    // A window the sprite left where it was needs nothing (the content is where the frame has it).
    if (frame.topLeft() != -m_contentView->pos()) {
        placeAt(frame);
    }
}

void OverlayWindow::drewBeside()
{
    m_settling = false;
    m_lastPaint = m_scheduler.monotonicNow();
    settleIfNeeded();
}

void OverlayWindow::settleIfNeeded()
{
    if (!m_settleTimer.isActive() && shouldSettle()) {
        settleLater(settleDelay);
    }
}

bool OverlayWindow::shouldSettle() const
{
    const std::optional<QRect> need = neededPart();
    if (!need || need->isEmpty()) {
        return false;
    }
    const QRect display(QPoint(), m_displayFrame.size());
    const QRect current = frameOnDisplay();
    const QRect fitted = frameAround(*need, display);
    if (current == fitted) {
        return false;
    }
    // Half the margin still free on every side the display does not end, and no more window than the picture's.
    const int room = frameMargin / 2;
    return area(current) > area(fitted) || !current.contains(need->adjusted(-room, -room, room, room) & display);
}

void OverlayWindow::settleLater(Scheduler::Duration delay)
{
    m_settleTimer = ScheduledTimer(m_scheduler, m_scheduler.schedule(delay, this, [this] { settle(); }));
}

void OverlayWindow::settle()
{
    // A picture drawn elsewhere meanwhile has not rested; the end of those draws asks again.
    if (m_drawingBesideMeanwhile || !isVisible() || !canFit() || !shouldSettle()) {
        return;
    }
    // Only once the picture has rested for a moment: a buddy that keeps moving (following the mouse) gets new
    // windows as it needs them, and settling in between would only add some.
    const Scheduler::Duration rested = m_scheduler.monotonicNow() - m_lastPaint;
    if (rested < settleDelay) {
        settleLater(settleDelay - rested);
        return;
    }
    // The next paint fits the window around the picture as for a new one, and draws the whole window anew.
    m_settling = true;
    update();
}

bool OverlayWindow::canFit() const
{
    // A capture holding the window puts back the pixels (or the shape) it found at the window's place.
    return windowHandle() != nullptr && !m_displayFrame.isEmpty() && m_contentView
        && !WindowConcealmentGate::shared().holds(internalWinId());
}

QRect OverlayWindow::frameOnDisplay() const
{
    return geometry().translated(-m_displayFrame.topLeft());
}

std::optional<QRect> OverlayWindow::neededPart() const
{
    if (!m_contentView || m_contentView->isHidden()) {
        return QRect();
    }
    const std::optional<QRect> part = WindowConcealmentGate::shared().paintedPart(internalWinId());
    if (!part) {
        return std::nullopt;
    }
    return onDisplay(*part);
}

std::optional<QRect> OverlayWindow::comingPart() const
{
    const auto *content = dynamic_cast<const OverlayContent *>(m_contentView.data());
    if (content == nullptr) {
        return std::nullopt;
    }
    const QRect part = onDisplay(content->comingPart());
    return part.isEmpty() ? std::nullopt : std::optional(part);
}

QRect OverlayWindow::onDisplay(const QRect &windowPixels) const
{
    const qreal ratio = pixelRatioOf(*this);
    const QRect part
        = QRectF(QPointF(windowPixels.topLeft()) / ratio, QSizeF(windowPixels.size()) / ratio).toAlignedRect();
    return part.translated(frameOnDisplay().topLeft()) & QRect(QPoint(), m_displayFrame.size());
}

QRect OverlayWindow::wantedFrame() const
{
    const QRect display(QPoint(), m_displayFrame.size());
    // Asked first: the content may stop a sprite that moved the window (see movedBeside()).
    const std::optional<QRect> need = neededPart();
    const QRect current = frameOnDisplay();
    if (!need) {
        return display;
    }
    if (need->isEmpty()) {
        // Nothing to show: a pixel that stays transparent, where the window already is.
        return QRect(current.topLeft(), QSize(1, 1));
    }
    const QRect fitted = frameAround(*need, display);
    if (!m_settling && current.contains(*need) && area(current) <= kOversizeFactor * area(fitted)) {
        return current;
    }
    // A new window: only what comes needs room in it.
    const std::optional<QRect> coming = comingPart();
    return coming ? frameAround(*coming, display) : fitted;
}

void OverlayWindow::fitToContent()
{
    if (!canFit()) {
        return;
    }
    const QRect frame = wantedFrame();
    if (frame != frameOnDisplay()) {
        placeAt(frame);
    }
}

void OverlayWindow::placeAt(const QRect &frame)
{
    // The content stays where it is on the display, so in the window it moves the other way.
    const QPoint shift = frame.topLeft() + m_contentView->pos();
    m_askedFrame = frame;
    const auto move = [&] {
        setGeometry(frame.translated(m_displayFrame.topLeft()));
        m_contentView->move(-frame.topLeft());
        if (m_shaped && m_compositing != nullptr) {
            // The window's pixels went along with it: what it showed goes back where it was, with its shape, in
            // the same change (no one sees the window moved with them).
            m_compositing->keepShownInPlace(internalWinId(), shift, m_shapeRegion);
        }
    };
    if (m_shaped && m_compositing != nullptr) {
        m_compositing->showAtOnce(move);
    } else {
        move();
    }
    if (m_shaped) {
        m_dirty.translate(-shift);
        const QRegion shape = m_shapeRegion.translated(-shift) & rect();
        if (shape != m_shapeRegion) {
            m_shapeRegion = shape;
            applyShape();
        }
    }
}

void OverlayWindow::watch(QObject *object)
{
    object->installEventFilter(this);
    for (QObject *child : object->children()) {
        if (child->isWidgetType()) {
            watch(child);
        }
    }
}

bool OverlayWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle()) {
        if (event->type() == QEvent::Expose) {
            fitToContent();
        }
        return QWidget::eventFilter(watched, event);
    }
    if (!m_shaped || m_renderingForShape) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child->isWidgetType()) {
            watch(child);
        }
        break;
    case QEvent::Paint:
        if (auto *widget = qobject_cast<QWidget *>(watched)) {
            noteDirty(static_cast<QPaintEvent *>(event)->region().translated(widget->mapTo(this, QPoint())));
        }
        break;
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        // A widget that leaves, moves or shrinks uncovers pixels that no longer paint.
        if (auto *widget = qobject_cast<QWidget *>(watched)) {
            noteDirty(uncoveredArea(widget, event));
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

QRegion OverlayWindow::uncoveredArea(QWidget *widget, QEvent *event) const
{
    QWidget *parent = widget->parentWidget();
    if (widget == this || parent == nullptr) {
        return rect();
    }
    QRect before = widget->geometry();
    if (event->type() == QEvent::Move) {
        before.moveTopLeft(static_cast<QMoveEvent *>(event)->oldPos());
    } else if (event->type() == QEvent::Resize) {
        before.setSize(static_cast<QResizeEvent *>(event)->oldSize().expandedTo(QSize(0, 0)));
    }
    const QPoint offset = parent->mapTo(this, QPoint());
    return QRegion(before.translated(offset)) | QRegion(widget->geometry().translated(offset));
}

void OverlayWindow::noteDirty(const QRegion &region)
{
    m_dirty += region & rect();
    if (m_refreshQueued || m_dirty.isEmpty()) {
        return;
    }
    // After the paint that reported the change has finished.
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &OverlayWindow::refreshShape, Qt::QueuedConnection);
}

void OverlayWindow::refreshShape()
{
    m_refreshQueued = false;
    if (!m_shaped) {
        return; // the compositing manager came back meanwhile
    }
    const QRegion dirty = m_dirty;
    m_dirty = QRegion();
    if (!m_contentView || m_contentView->isHidden() || dirty.isEmpty()) {
        if ((!m_contentView || m_contentView->isHidden()) && !m_shapeRegion.isEmpty()) {
            m_shapeRegion = QRegion();
            applyShape();
        }
        return;
    }
    const QRegion painted = opaquePart(dirty, m_contentView->mapTo(this, QPoint()));
    const QRegion next = (m_shapeRegion - dirty) | painted;
    if (next != m_shapeRegion) {
        m_shapeRegion = next;
        applyShape();
    }
}

std::optional<QRegion> OverlayWindow::shapeToCome(const QRect &frame)
{
    // Content that names what it paints paints nothing elsewhere (what the screen shows of it is named too); the
    // shape of other content follows its paints.
    const std::optional<QRect> need = neededPart();
    if (!need || !m_contentView || m_contentView->isHidden()) {
        return std::nullopt;
    }
    // In the window at `frame`, the content lies at the frame's top-left turned round.
    const QRect part = need->translated(-frame.topLeft()) & QRect(QPoint(), frame.size());
    return part.isEmpty() ? QRegion() : opaquePart(part, -frame.topLeft());
}

QRegion OverlayWindow::opaquePart(const QRegion &part, QPoint contentOffset)
{
    const QRect bounds = part.boundingRect();
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    m_renderingForShape = true;
    {
        QPainter painter(&image);
        // The source region's top-left lands at the target offset, here the image's origin.
        m_contentView->render(&painter, QPoint(), part.translated(-contentOffset), QWidget::DrawChildren);
    }
    m_renderingForShape = false;
    return opaqueRegion(image, bounds.topLeft()) & part;
}

void OverlayWindow::applyShape()
{
    // The shape goes to the native window only: a widget mask would also clip painting, and the content could
    // then never paint the pixels it moves into. An empty mask means "unshaped" to Qt; a pixel outside the
    // window keeps the shape empty instead.
    if (windowHandle() == nullptr) {
        create();
    }
    // A capture that has this window concealed puts back the shape it found: a moving buddy's new shape would be
    // undone (and could show in the picture), so it follows once the capture lets go.
    WindowConcealmentGate &gate = WindowConcealmentGate::shared();
    if (gate.holds(internalWinId())) {
        if (!std::exchange(m_shapeDeferred, true)) {
            connect(
                &gate, &WindowConcealmentGate::released, this,
                [this] {
                    m_shapeDeferred = false;
                    applyShape();
                },
                Qt::SingleShotConnection);
        }
        return;
    }
    if (!m_shaped) {
        windowHandle()->setMask(QRegion()); // composited: the whole window, translucent where nothing is painted
        return;
    }
    windowHandle()->setMask(m_shapeRegion.isEmpty() ? QRegion(-1, -1, 1, 1) : m_shapeRegion);
}
