/*
 * Paints the face widget and drives its motion through three eased values: horizontal eye offset,
 * vertical eye offset and blink phase. The animator's blink signal and the pointer positions
 * caught by an application-wide event filter set new targets. animate starts a frame clock that
 * repaints only the eyes' old and new areas and stops once nothing moves. A paint blits the cached
 * disc and shadow, then draws the eyes at their current values. Showing installs the filter and
 * fires entrance. Hiding snaps every value to its target.
 */
#include "onboarding/PemoFaceStage.h"

#include "design/DSColor.h"
#include "onboarding/PemoFaceAnimator.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QWindow>

#include <cmath>
#include <functional>

namespace {

constexpr Transition eyeMoveTransition { EasingCurve::easeOut, std::chrono::milliseconds(180) };
constexpr Transition blinkTransition { EasingCurve::easeInOut, std::chrono::milliseconds(100) };

// The disc's soft shadow: the face colour at 20 %, blurred with a radius of 28, 14 below the disc.
constexpr qreal shadowOpacity = 0.2;
constexpr qreal shadowRadius = 28;
constexpr qreal shadowOffsetY = 14;
// Room around the disc in the cached picture for the shadow's spread (three deviations) and its offset.
constexpr qreal shadowSpread = 3 * shadowRadius / 2;
constexpr qreal facePixmapPadding = shadowSpread + shadowOffsetY;

// Sees the mouse moving over any window of the application and passes every event on untouched.
class PointerWatcher final : public QObject
{
public:
    PointerWatcher(std::function<void(const QPointF &)> onMove, QObject *parent)
        : QObject(parent)
        , m_onMove(std::move(onMove))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Windows receive the platform's events first, in their own coordinates; the copies then sent on to
        // widgets are not counted again.
        if (event->type() == QEvent::MouseMove && watched->isWindowType()) {
            // position() is relative to the window that received the event, which matches the
            // window coordinates eyeOffset expects. Returning false lets every event carry on.
            m_onMove(static_cast<QMouseEvent *>(event)->position());
        }
        return false;
    }

private:
    std::function<void(const QPointF &)> m_onMove;
};

} // namespace

PemoFaceStage::PemoFaceStage(PemoFaceAnimator &animator, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , m_animator(&animator)
    , m_scheduler(scheduler)
    , m_blinkPhase(animator.blinkPhase())
    , m_frameClock(scheduler, 60)
{
    setObjectName(QStringLiteral("onboarding.faceStage"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Each blink change of the animator eases the drawn phase toward the new value. The phase
    // starts at the animator's value, so the stage begins in step.
    connect(&animator, &PemoFaceAnimator::blinkPhaseChanged, this, &PemoFaceStage::retargetBlink);
}

PemoFaceStage::~PemoFaceStage()
{
    // Takes the filter off the application before the stage and its child filter are destroyed.
    removeMouseMonitor();
}

QPointF PemoFaceStage::presentedEyeOffset() const
{
    const auto now = m_scheduler.monotonicNow();
    return { m_offsetX.value(now), m_offsetY.value(now) };
}

qreal PemoFaceStage::presentedBlinkPhase() const
{
    return m_blinkPhase.value(m_scheduler.monotonicNow());
}

void PemoFaceStage::setBackdrop(const QColor &color)
{
    m_backdrop = color;
    // Only a valid, fully opaque colour marks the stage as painting every pixel itself. Otherwise
    // its parent is painted beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent, color.isValid() && color.alpha() == 255);
    update();
}

QSize PemoFaceStage::sizeHint() const
{
    const int side = int(std::ceil(m_geometry.maxFaceSide));
    return { side, side };
}

void PemoFaceStage::installMouseMonitor()
{
    // Drops any earlier filter so repeated calls never stack two. Each call fires entrance, so
    // each non-spontaneous show makes the face blink.
    removeMouseMonitor();
    m_mouseMonitor = new PointerWatcher([this](const QPointF &point) { setCursorLocationInWindow(point); }, this);
    m_mouseMonitor->setObjectName(mouseMonitorObjectName);
    qApp->installEventFilter(m_mouseMonitor);
    if (m_animator) {
        m_animator->trigger(PemoFaceAnimationSlot::entrance);
    }
}

void PemoFaceStage::removeMouseMonitor()
{
    if (!m_mouseMonitor) {
        return;
    }
    qApp->removeEventFilter(m_mouseMonitor);
    delete m_mouseMonitor;
    m_mouseMonitor = nullptr;
}

void PemoFaceStage::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (m_backdrop.isValid()) {
        painter.fillRect(event->rect(), m_backdrop);
    }
    const QRectF face = faceSquare();
    if (face.width() <= 0) {
        return;
    }
    const QPointF pixmapOrigin = face.topLeft() - QPointF(facePixmapPadding, facePixmapPadding);
    // The cached picture is placed at a whole logical pixel position.
    painter.drawPixmap(QPointF(std::round(pixmapOrigin.x()), std::round(pixmapOrigin.y())),
        facePixmap(face.width(), devicePixelRatioF()));

    const auto now = m_scheduler.monotonicNow();
    const QPointF offset(m_offsetX.value(now), m_offsetY.value(now));
    const qreal blink = m_blinkPhase.value(now);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(m_geometry.eyeRect(PemoFaceGeometry::Eye::left, face, offset, blink));
    painter.drawEllipse(m_geometry.eyeRect(PemoFaceGeometry::Eye::right, face, offset, blink));
}

void PemoFaceStage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from being minimised is not the face appearing again.
    if (!event->spontaneous()) {
        installMouseMonitor();
    }
}

void PemoFaceStage::hideEvent(QHideEvent *event)
{
    // Settling first stops the frame clock and puts every value at its target. A hidden stage
    // therefore runs no timer and comes back in its final pose. A minimise is spontaneous and
    // keeps the filter.
    settle();
    if (!event->spontaneous()) {
        removeMouseMonitor();
    }
    QWidget::hideEvent(event);
}

void PemoFaceStage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The offset depends on the stage's size and its place in the window, so both resizing and
    // moving re-aim the eyes.
    retargetEyeOffset();
}

void PemoFaceStage::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    retargetEyeOffset();
}

void PemoFaceStage::setCursorLocationInWindow(const QPointF &point)
{
    if (m_cursorLocationInWindow == point) {
        return;
    }
    m_cursorLocationInWindow = point;
    retargetEyeOffset();
}

void PemoFaceStage::retargetEyeOffset()
{
    const QWidget *top = window();
    const QRect area = contentsRect();
    // The contents rect's corner is mapped into the top-level window, whose coordinates the
    // pointer positions use. A stage that is itself the window needs no mapping.
    const QPointF origin = top == this ? QPointF(area.topLeft()) : mapTo(top, QPointF(area.topLeft()));
    const QPointF target = m_geometry.eyeOffset(area.size(), origin, m_cursorLocationInWindow);
    // The two directions ease separately, each only when it changes.
    if (target.x() != m_offsetX.target()) {
        animate(m_offsetX, target.x(), eyeMoveTransition);
    }
    if (target.y() != m_offsetY.target()) {
        animate(m_offsetY, target.y(), eyeMoveTransition);
    }
}

void PemoFaceStage::retargetBlink()
{
    if (m_animator) {
        animate(m_blinkPhase, m_animator->blinkPhase(), blinkTransition);
    }
}

void PemoFaceStage::animate(EasedValue &value, double target, Transition transition)
{
    if (!isVisible()) {
        // While hidden, a value jumps straight to its target and no clock starts.
        value.jumpTo(target);
        return;
    }
    value.animateTo(target, m_scheduler.monotonicNow(), transition);
    if (!m_frameClock.isRunning()) {
        // Records the eyes' area before motion starts, so the first frame also repaints where they
        // were.
        m_paintedEyes = eyesRegion();
        m_frameClock.start([this] { onFrame(); });
    }
}

void PemoFaceStage::settle()
{
    m_frameClock.stop();
    m_offsetX.jumpTo(m_offsetX.target());
    m_offsetY.jumpTo(m_offsetY.target());
    m_blinkPhase.jumpTo(m_blinkPhase.target());
}

void PemoFaceStage::onFrame()
{
    const QRegion eyes = eyesRegion();
    // Repainting the old and new areas together clears the eyes' previous pixels and draws the new
    // ones.
    update(m_paintedEyes.united(eyes));
    m_paintedEyes = eyes;
    const auto now = m_scheduler.monotonicNow();
    // The clock stops once all three values have arrived, and the next animate starts it again.
    if (!m_offsetX.isAnimating(now) && !m_offsetY.isAnimating(now) && !m_blinkPhase.isAnimating(now)) {
        m_frameClock.stop();
    }
}

QRectF PemoFaceStage::faceSquare() const
{
    const QRect area = contentsRect();
    return m_geometry.faceSquare(area.size()).translated(area.topLeft());
}

QRegion PemoFaceStage::eyesRegion() const
{
    const QRectF face = faceSquare();
    const auto now = m_scheduler.monotonicNow();
    const QPointF offset(m_offsetX.value(now), m_offsetY.value(now));
    const qreal blink = m_blinkPhase.value(now);
    QRegion region;
    for (const auto eye : { PemoFaceGeometry::Eye::left, PemoFaceGeometry::Eye::right }) {
        // A pixel of margin for the antialiased edge.
        region += m_geometry.eyeRect(eye, face, offset, blink).adjusted(-1, -1, 1, 1).toAlignedRect();
    }
    return region;
}

const QPixmap &PemoFaceStage::facePixmap(qreal side, qreal devicePixelRatio)
{
    // The side starts at -1, so the first call always draws. A change of either side or ratio
    // draws again.
    if (m_facePixmapSide == side && m_facePixmap.devicePixelRatio() == devicePixelRatio) {
        return m_facePixmap;
    }
    const qreal extent = side + 2 * facePixmapPadding;
    const int pixels = int(std::ceil(extent * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);

    const QColor faceColor = DSColor::lightAccent();
    const qreal radius = side / 2;
    const QPointF center(facePixmapPadding + radius, facePixmapPadding + radius);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);

        // A blurred disc seen from above is a radial fall-off around its edge: the Gaussian's integral across it.
        const qreal sigma = shadowRadius / 2;
        const qreal outer = radius + shadowSpread;
        QRadialGradient shadow(center + QPointF(0, shadowOffsetY), outer);
        const auto alphaAt = [&](qreal r) {
            // Half the complementary error function gives the blurred edge's coverage: alpha 0.1
            // on the disc's edge, nearly 0.2 well inside and about 0.0003 three deviations out.
            return shadowOpacity * 0.5 * std::erfc((r - radius) / (sigma * std::sqrt(2.0)));
        };
        constexpr int steps = 16;
        // The stops run from 42 inside the edge to 42 outside. For radius 170 that is 17 stops
        // from 128 to 212, at gradient positions 0.604 to 1. The last stop is forced fully
        // transparent so nothing shows at the rim.
        const qreal inner = std::max<qreal>(0, radius - shadowSpread);
        shadow.setColorAt(0, QColor::fromRgbF(faceColor.redF(), faceColor.greenF(), faceColor.blueF(), alphaAt(0)));
        for (int i = 0; i <= steps; ++i) {
            const qreal r = inner + (outer - inner) * i / steps;
            QColor color = faceColor;
            color.setAlphaF(float(i == steps ? 0 : alphaAt(r)));
            shadow.setColorAt(r / outer, color);
        }
        painter.setBrush(shadow);
        painter.drawEllipse(center + QPointF(0, shadowOffsetY), outer, outer);

        painter.setBrush(faceColor);
        // The disc is painted over the shadow, so the shadow shows only around and below its edge.
        painter.drawEllipse(center, radius, radius);
    }
    m_facePixmap = QPixmap::fromImage(std::move(image));
    m_facePixmapSide = side;
    return m_facePixmap;
}
