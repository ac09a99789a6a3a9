#include "mainwindow/AuthTextField.h"

#include "design/DSAnimatedValue.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

bool isReturn(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

QColor blend(const QColor &from, const QColor &to, qreal t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

} // namespace

AuthTextField::AuthTextField(bool isSecure, QWidget *parent)
    : QLineEdit(parent)
    , m_focus(new DSAnimatedValue(0.0, this))
{
    setFrame(false);
    setEchoMode(isSecure ? QLineEdit::Password : QLineEdit::Normal);
    setTextMargins(14, 12, 14, 12);
    QFont font = this->font();
    font.setPixelSize(14);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, MainWindowPalette::primaryText());
    palette.setColor(QPalette::PlaceholderText, MainWindowPalette::mutedText());
    setPalette(palette);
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
    m_focus->animateTo(1.0, 150, QEasingCurve::InOutQuad);
}

void AuthTextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    m_focus->animateTo(0.0, 150, QEasingCurve::InOutQuad);
}

void AuthTextField::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal t = m_focus->value().toReal();
        const qreal lineWidth = 0.8 + (1.2 - 0.8) * t;
        const QColor border = blend(MainWindowPalette::panelBorder(),
                                    DSViewKit::withOpacity(MainWindowPalette::pemoBlue(), 0.7), t);
        const qreal inset = lineWidth / 2;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 8, 8);
        painter.fillPath(path, Qt::white);
        painter.strokePath(path, QPen(border, lineWidth));
    }
    QLineEdit::paintEvent(event);
}
