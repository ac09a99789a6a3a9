/*
 * Paints the rounded frame of an onboarding text control and reports its editor's focus.
 * watchFocus() installs the box as an event filter on the editor. eventFilter turns FocusIn into
 * focusTaken and a qualifying FocusOut into focusLost. setFocusedLook only changes how the frame
 * is painted, so the caller decides when the look follows those signals.
 */
#include "onboarding/OnboardingFocusBox.h"

#include "design/DSColor.h"

#include <QFocusEvent>
#include <QPainter>

OnboardingFocusBox::OnboardingFocusBox(QWidget *parent)
    : QWidget(parent)
{
}

void OnboardingFocusBox::setFocusedLook(bool focused)
{
    if (m_focusedLook != focused) {
        m_focusedLook = focused;
        update();
    }
}

void OnboardingFocusBox::watchFocus(QWidget *editor)
{
    m_editor = editor;
    editor->installEventFilter(this);
}

void OnboardingFocusBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal width = m_focusedLook ? 2 : 1;
    // The pen is centred on the path, so insetting by half its width keeps the whole stroke inside
    // the widget. Shrinking the radius by the same amount keeps the outer corner at 12; when
    // focused, width 2 gives inset 1 and radius 11.
    const qreal inset = width / 2;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_focusedLook ? DSColor::lightAccent() : DSColor::lightBorder(), width));
    painter.setBrush(DSColor::lightSurface());
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 12 - inset, 12 - inset);
}

bool OnboardingFocusBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor) {
        if (event->type() == QEvent::FocusIn) {
            Q_EMIT focusTaken();
        } else if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<const QFocusEvent *>(event)->reason();
            // Focus lost because the window was deactivated or a popup opened is not reported.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                Q_EMIT focusLost();
            }
        }
    }
    // The event is never consumed here; subclasses call this after their own handling.
    return QWidget::eventFilter(watched, event);
}
