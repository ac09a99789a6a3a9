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
    // The field draws its own box (paintEvent); the line edit's panel must draw nothing over it. Left to the style,
    // the panel of an application style sheet (as a desktop theme sets one) is an opaque box that hides the outline
    // and the focus. A style sheet of the field's own draws no panel with or without one of the application's, and
    // keeps the height the plain style gives.
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 2px 0px; }"));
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
