/*
 * Puts the text on the control's tooltip at construction and on each setTooltip; destruction
 * clears it only while the control still shows this object's text, so a tooltip set later stays.
 */
#include "design/NativeTooltipView.h"

#include <QWidget>

NativeTooltipView::NativeTooltipView(QWidget *control, const QString &tooltip)
    : QObject(control)
    , m_control(control)
{
    setTooltip(tooltip);
}

NativeTooltipView::~NativeTooltipView()
{
    if (m_control && m_control->toolTip() == m_tooltip) {
        m_control->setToolTip(QString());
    }
}

void NativeTooltipView::setTooltip(const QString &tooltip)
{
    m_tooltip = tooltip;
    if (m_control) {
        m_control->setToolTip(tooltip);
    }
}
