/*
 * Owns the panel window and its content view, places the window over the settings window, and
 * shows, hides and ends it. The window has no parent. It is hidden and deleted later in the
 * destructor, never by QObject parenting. releaseWhenIdle is the way out. It closes the window and
 * then deletes the controller, either now or after the running drag's dragFinished.
 */
#include "permissions/PemoPermissionOverlayWindowController.h"

#include "permissions/PemoPassiveOverlayPanel.h"
#include "permissions/PemoPermissionDragSourceView.h"
#include "permissions/PemoPermissionOverlayContentView.h"

#include <QVBoxLayout>

#include <algorithm>

PemoPermissionOverlayWindowController::PemoPermissionOverlayWindowController(const PemoPermissionHostApp &hostApp,
    PemoPermissionAssistantPanel panel, std::function<void()> onBack, std::function<void()> onAcceptedDrop,
    QObject *parent)
    : QObject(parent)
    , m_panel(panel)
{
    // No parent makes this a top-level window. The destructor, not the controller's children,
    // frees it.
    m_window = new PemoPassiveOverlayPanel;
    m_content
        = new PemoPermissionOverlayContentView(panel, hostApp, std::move(onBack), std::move(onAcceptedDrop), m_window);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    m_window->setFixedSize(
        PemoPermissionAssistantPanels::panelWidth, PemoPermissionAssistantPanels::panelHeight(panel));
    // The window starts at the origin, hidden, until present() places it.
    m_window->move(0, 0);
}

PemoPermissionOverlayWindowController::~PemoPermissionOverlayWindowController()
{
    if (m_window) {
        m_window->hide();
        // Deferred: the window may be on the stack of an event handler that led here.
        m_window->deleteLater();
    }
}

QWidget *PemoPermissionOverlayWindowController::window() const
{
    return m_window;
}

QPointF PemoPermissionOverlayWindowController::targetOrigin(
    const PemoSystemSettingsWindowSnapshot &snapshot, int panelHeight)
{
    const qreal width = PemoPermissionAssistantPanels::panelWidth;
    const QRectF &frame = snapshot.frame;
    const QRectF &visible = snapshot.visibleFrame;
    // Example: a frame at x 100, width 900 gives 100 + 170 + (730 - 530) / 2 - 8 = 362. A frame at
    // y 50, height 600, with a 141-high panel gives y 50 + 600 - 14 - 141 = 495.
    qreal x = frame.x() + 170 + (std::max(width, frame.width() - 170) - width) / 2 - 8;
    qreal y = frame.y() + frame.height() - 14 - panelHeight;
    // If the area is narrower than the panel plus margins, the right-edge limit wins, because the
    // min is applied last.
    x = std::min(visible.x() + visible.width() - width - 8, std::max(visible.x() + 8, x));
    // The top margin is applied last, so it wins when the area is too small for both.
    y = std::max(visible.y() + 8, std::min(visible.y() + visible.height() - panelHeight - 8, y));
    return { x, y };
}

QPoint PemoPermissionOverlayWindowController::targetOrigin(const PemoSystemSettingsWindowSnapshot &snapshot) const
{
    // The height comes from the panel kind, so Accessibility sits 32 points lower than the others
    // for the same window.
    return targetOrigin(snapshot, PemoPermissionAssistantPanels::panelHeight(m_panel)).toPoint();
}

void PemoPermissionOverlayWindowController::present(const PemoSystemSettingsWindowSnapshot &snapshot)
{
    if (!m_window) {
        return;
    }
    // Presenting sets full opacity, so the panel is fully visible however it was set before.
    m_window->setWindowOpacity(1.0);
    m_window->move(targetOrigin(snapshot));
    orderFront();
}

void PemoPermissionOverlayWindowController::moveTo(const QPoint &origin)
{
    // A move is skipped when the position is unchanged, so repeated ticks at the same spot cause
    // no window moves.
    if (m_window && m_window->pos() != origin) {
        m_window->move(origin);
    }
}

void PemoPermissionOverlayWindowController::orderFront()
{
    if (!m_window) {
        return;
    }
    if (!m_window->isVisible()) {
        m_window->show();
    }
    m_window->raise();
}

void PemoPermissionOverlayWindowController::hide()
{
    if (m_window) {
        m_window->hide();
    }
}

void PemoPermissionOverlayWindowController::close()
{
    // Closing only hides; the window is freed with the controller.
    hide();
}

void PemoPermissionOverlayWindowController::releaseWhenIdle()
{
    close();
    auto *drag = m_content ? qobject_cast<PemoPermissionDragSourceView *>(m_content->row()) : nullptr;
    if (drag && drag->isDragging()) {
        // Deleting now would destroy the drag source inside its own nested drag loop. The queued
        // connection defers deletion until after dragFinished is handled.
        connect(drag, &PemoPermissionDragSourceView::dragFinished, this, &QObject::deleteLater, Qt::QueuedConnection);
        return;
    }
    // No drag is running, so deletion is only deferred to the event loop.
    deleteLater();
}

PemoPermissionOverlayContentView *PemoPermissionOverlayWindowController::contentView() const
{
    return m_content;
}
