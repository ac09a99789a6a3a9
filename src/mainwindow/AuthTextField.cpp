#include "mainwindow/AuthTextField.h"

#include "core/Scheduler.h"
#include "design/DSAnimatedValue.h"
#include "design/DSFocusRing.h"
#include "design/DSPalette.h"
#include "mainwindow/MainWindowPalette.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

bool isReturn(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

AuthTextField::AuthTextField(bool isSecure, QWidget *parent)
    : QLineEdit(parent)
    , m_focus(new DSAnimatedValue(0.0, Scheduler::system(), this))
{
    setFrame(false);
    setEchoMode(isSecure ? QLineEdit::Password : QLineEdit::Normal);
    setTextMargins(14, 9, 14, 9);
    QFont font = this->font();
    font.setPixelSize(14);
    setFont(font);
    setPalette(DSPalette::lightWith(
        { { QPalette::Base, Qt::transparent }, { QPalette::Text, MainWindowPalette::primaryText() },
            { QPalette::PlaceholderText, MainWindowPalette::mutedText() } }));
    connect(m_focus, &DSAnimatedValue::changed, this, [this] { update(); });
}

bool AuthTextField::event(QEvent *event)
{
    // Return belongs to the field while it has focus.
    if (event->type() == QEvent::ShortcutOverride && isReturn(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void AuthTextField::keyPressEvent(QKeyEvent *event)
{
    if (isReturn(event)) {
        event->accept();
        if (!event->isAutoRepeat()) {
            Q_EMIT returnPressedOnce();
        }
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void AuthTextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    DSFocusRing::follow(*m_focus, true);
}

void AuthTextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    DSFocusRing::follow(*m_focus, false);
}

void AuthTextField::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        DSFocusRing::paintField(painter, QRectF(rect()), m_focus->value().toReal(), 8);
    }
    QLineEdit::paintEvent(event);
}
