/*
 * A sidebar button, either a captioned tab or a smaller icon-only button. Its icon, caption and
 * rounded brand-blue fill follow whether it is active and whether it is hovered. setActive and the
 * enter and leave events change those two flags. renderTint derives from them the tint of icon and
 * caption and a target fill opacity. A DSAnimatedValue moves toward that target, repainting the
 * button at each step. setTexts supplies the caption, tooltip and accessible name.
 */
#include "mainwindow/SidebarButton.h"

#include "core/Scheduler.h"
#include "design/DSAccessible.h"
#include "design/DSAnimatedValue.h"
#include "design/DSFocusRing.h"
#include "design/DSSymbol.h"
#include "design/DSViewKit.h"
#include "design/NativeTooltipView.h"
#include "design/PointerCursorView.h"
#include "mainwindow/MainWindowPalette.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SidebarButton::SidebarButton(
    Shape shape, const QString &symbolName, const QColor &activeColor, const QColor &inactiveColor, QWidget *parent)
    : QAbstractButton(parent)
    , m_shape(shape)
    , m_activeColor(activeColor)
    , m_inactiveColor(inactiveColor)
    , m_fillOpacity(new DSAnimatedValue(0.0, Scheduler::system(), this))
{
    // Tabs use radius 10 and other buttons 8, the same radii paintEvent fills with.
    DSFocusRing::attach(this, shape == Shape::tab ? 10 : 8);
    if (shape == Shape::tab) {
        DSAccessible::setRole(this, QAccessible::PageTab);
    }
    // The size is fixed: 48×42 for a tab, 34×34 otherwise.
    setFixedSize(sizeHint());
    new PointerCursorView(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->setAlignment(Qt::AlignCenter);
    m_icon = DSSymbol::label(this, symbolName, inactiveColor, 14, QSize(18, 16));
    // Icon and caption let mouse events through, so the button gets clicks and hover over its
    // whole area.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    if (shape == Shape::tab) {
        m_caption = DSViewKit::label(this, QStringLiteral("caption"), 9, QFont::DemiBold, inactiveColor);
        m_caption->setAlignment(Qt::AlignCenter);
        m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_caption, 0, Qt::AlignHCenter);
    }
    // Starts with an empty tooltip; setTexts fills it.
    m_tooltip = new NativeTooltipView(this, QString());
    connect(m_fillOpacity, &DSAnimatedValue::changed, this, [this] { update(); });
}

QSize SidebarButton::sizeHint() const
{
    return m_shape == Shape::tab ? QSize(48, 42) : QSize(34, 34);
}

void SidebarButton::setActive(bool active)
{
    if (m_active == active) {
        return;
    }
    m_active = active;
    // Only tabs report their selection to accessibility.
    if (m_shape == Shape::tab) {
        DSAccessible::setSelected(this, active);
    }
    renderTint();
}

void SidebarButton::setTexts(const QString &label, const QString &tooltip)
{
    if (m_caption) {
        DSViewKit::setText(m_caption, label);
        // One line, shrinking to 80 % of its size when the caption is too wide.
        QFont font = m_caption->font();
        font.setPixelSize(9);
        // width() is the fixed size set above, so on a 48 px tab a caption wider than 44 px at 9
        // px drops to 8 px.
        if (QFontMetrics(font).horizontalAdvance(label) > width() - 4) {
            font.setPixelSize(8);
        }
        m_caption->setFont(font);
    }
    // An icon-only button has an empty label, so its tooltip serves as its accessible name.
    setAccessibleName(label.isEmpty() ? tooltip : label);
    if (m_tooltip->tooltip() != tooltip) {
        m_tooltip->setTooltip(tooltip);
    }
}

qreal SidebarButton::fillOpacityTarget() const
{
    return m_fillOpacity->target().toReal();
}

QString SidebarButton::label() const
{
    return m_caption ? m_caption->text() : QString();
}

QString SidebarButton::tooltipText() const
{
    return m_tooltip->tooltip();
}

void SidebarButton::paintEvent(QPaintEvent *)
{
    const qreal opacity = m_fillOpacity->value().toReal();
    // At zero opacity nothing is painted; icon and caption are child widgets and draw themselves.
    if (opacity <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = m_shape == Shape::tab ? 10 : 8;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    // The brand tint: the active colour is the deeper shade that text needs.
    painter.fillPath(path, DSViewKit::withOpacity(MainWindowPalette::pemoBlue(), opacity));
}

void SidebarButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void SidebarButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void SidebarButton::setHovered(bool hovered)
{
    if (m_hovered == hovered) {
        return;
    }
    m_hovered = hovered;
    renderTint();
}

void SidebarButton::renderTint()
{
    // Active and hovered share the active colour for icon and caption.
    const QColor &tint = m_active || m_hovered ? m_activeColor : m_inactiveColor;
    DSSymbol::setColor(m_icon, tint);
    if (m_caption) {
        DSViewKit::setLabelColor(m_caption, tint);
    }
    // Active takes precedence over hover: 12 % fill when active, 8 % when hovered, none otherwise.
    const qreal fill = m_active ? 0.12 : (m_hovered ? 0.08 : 0.0);
    // Compared with the target rather than the current value, so a repeated state does not restart
    // a running animation.
    if (m_fillOpacity->target().toReal() != fill) {
        // A tab chosen while its window is hidden shows in its final state when the window appears.
        if (isVisible()) {
            m_fillOpacity->animateTo(fill, 150, QEasingCurve::OutCubic);
        } else {
            m_fillOpacity->jumpTo(fill);
        }
    }
}
