#include "overlay/OverlayWindow.h"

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
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace {

// Pixels at least this opaque belong to the shape; fainter ones (soft shadows, the near-invisible backdrop)
// would show as dark fringes on an uncomposited screen.
constexpr int kShapeAlphaThreshold = 128;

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

OverlayWindow::OverlayWindow(QScreen *screen, bool shaped)
    : QWidget(nullptr,
        Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
            | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
    , m_shaped(shaped)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Pemo overlay"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (screen != nullptr) {
        setScreen(screen);
        setGeometry(screen->geometry());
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
        layout()->removeWidget(old);
        old->deleteLater();
    }
    m_contentView = view;
    if (view != nullptr) {
        view->setParent(this);
        view->setFocusPolicy(Qt::NoFocus);
        layout()->addWidget(view);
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
    raise();
}

void OverlayWindow::orderOut()
{
    hide();
}

bool OverlayWindow::event(QEvent *event)
{
    // A capture may clear only the buddy's square of a composited window and put back what it found there: a
    // frame reaching the screen meanwhile would show in the picture, or be overwritten. The frames wait in the
    // backing store until the capture lets go. (A shaped window is hidden whole, and its shape follows the paints.)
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
    return QWidget::event(event);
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
    const QRect bounds = dirty.boundingRect();
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    m_renderingForShape = true;
    {
        QPainter painter(&image);
        // The source region's top-left lands at the target offset, here the image's origin.
        const QPoint contentOffset = m_contentView->mapTo(this, QPoint());
        m_contentView->render(&painter, QPoint(), dirty.translated(-contentOffset), QWidget::DrawChildren);
    }
    m_renderingForShape = false;
    const QRegion painted = opaqueRegion(image, bounds.topLeft()) & dirty;
    const QRegion next = (m_shapeRegion - dirty) | painted;
    if (next != m_shapeRegion) {
        m_shapeRegion = next;
        applyShape();
    }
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
