/*
 * Sets the control's cursor to `shape` while this object lives, then restores the cursor the
 * control had explicitly set before, or unsets it; a destroyed control is left alone.
 */
#include "design/CursorAreaView.h"

CursorAreaView::CursorAreaView(QWidget *control, Qt::CursorShape shape)
    : QObject(control)
    , m_control(control)
{
    if (control->testAttribute(Qt::WA_SetCursor)) {
        m_previousCursor = control->cursor();
    }
    control->setCursor(shape);
}

CursorAreaView::~CursorAreaView()
{
    if (!m_control) {
        return;
    }
    if (m_previousCursor) {
        m_control->setCursor(*m_previousCursor);
    } else {
        m_control->unsetCursor();
    }
}
