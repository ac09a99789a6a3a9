/*
 * Sets up a frameless, always-on-top tool window that is shown without being activated and never
 * takes keyboard focus.
 */
#include "permissions/PemoPassiveOverlayPanel.h"

PemoPassiveOverlayPanel::PemoPassiveOverlayPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Pemo"));
}
