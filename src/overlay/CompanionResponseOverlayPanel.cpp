/*
 * Hosts the card view in a frameless, always-on-top window that never takes focus, and keeps the
 * view filling it on every resize. When shaped, it masks the window to a rounded rectangle. Mask
 * changes made while WindowConcealmentGate holds this window wait and are reapplied once the gate
 * is released.
 */
#include "overlay/CompanionResponseOverlayPanel.h"

#include "overlay/CompanionResponseOverlayView.h"
#include "platform/WindowConcealmentGate.h"

#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>

#include <utility>

CompanionResponseOverlayPanel::CompanionResponseOverlayPanel(QWidget *parent)
    : QWidget(parent,
        Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
            | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Pemo reply"));
    // This is a starting size; the manager resizes the panel before each show.
    resize(420, 40);
}

void CompanionResponseOverlayPanel::setCardView(CompanionResponseOverlayView *view)
{
    // Any previous view is deleted here, so the panel owns at most one card view.
    delete m_cardView;
    m_cardView = view;
    if (view != nullptr) {
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
    }
}

void CompanionResponseOverlayPanel::setShaped(bool shaped)
{
    m_shaped = shaped;
    if (m_cardView != nullptr) {
        // A shaped window means no translucency, so the view skips its spring and jumps to target
        // values.
        m_cardView->setTranslucencyAvailable(!shaped);
    }
    applyShape();
    update();
}

void CompanionResponseOverlayPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The view keeps covering the whole panel, and the mask is rebuilt for the new size.
    if (m_cardView != nullptr) {
        m_cardView->setGeometry(rect());
    }
    applyShape();
}

void CompanionResponseOverlayPanel::applyShape()
{
    // A capture that has the card concealed puts its shape back afterwards: the new one follows then.
    WindowConcealmentGate &gate = WindowConcealmentGate::shared();
    if (gate.holds(internalWinId())) {
        // std::exchange connects only once, however many changes arrive while the gate holds. The
        // single-shot slot then reapplies whatever m_shaped is by then.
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
        clearMask();
        return;
    }
    QPainterPath outline;
    // Radius 12 matches the view's kCornerRadius, so the mask follows the painted card.
    outline.addRoundedRect(QRectF(rect()), 12, 12);
    // The rounded outline is flattened to a polygon so it can serve as the window's region.
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}
