/*
 * Draws the feedback message editor as a frameless QPlainTextEdit over a transparent base,
 * painting its own field and outline beneath the viewport's text. An animated focus value is moved
 * toward on or off by the focus events, and every change of it repaints, so the outline fades with
 * focus.
 */
#include "mainwindow/FeedbackMessageEditor.h"

#include "core/Scheduler.h"
#include "design/DSAnimatedValue.h"
#include "design/DSFocusRing.h"
#include "design/DSPalette.h"
#include "mainwindow/MainWindowPalette.h"

#include <QPainter>

FeedbackMessageEditor::FeedbackMessageEditor(QWidget *parent)
    : QPlainTextEdit(parent)
    , m_focus(new DSAnimatedValue(0.0, Scheduler::system(), this))
{
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The margins keep the text inside the painted field's rounded edge.
    setViewportMargins(8, 6, 8, 6);
    // The viewport does not fill its background, so the field painted on the editor shows through
    // behind the text.
    viewport()->setAutoFillBackground(false);
    QFont font = this->font();
    font.setPixelSize(13);
    setFont(font);
    setPalette(DSPalette::lightWith(
        { { QPalette::Base, Qt::transparent }, { QPalette::Text, MainWindowPalette::primaryText() },
            { QPalette::PlaceholderText, MainWindowPalette::mutedText() } }));
    setMinimumHeight(140);
    // Each step of the focus animation repaints the outline.
    connect(m_focus, &DSAnimatedValue::changed, this, [this] { update(); });
}

bool FeedbackMessageEditor::event(QEvent *event)
{
    // The editor's own surface (the viewport paints the text over it): the field and its outline.
    if (event->type() == QEvent::Paint) {
        QPainter painter(this);
        // The field is painted at the full widget rect with corner radius 10, and the outline
        // strength is the current animated value.
        DSFocusRing::paintField(painter, QRectF(rect()), m_focus->value().toReal(), 10);
        // Returning true keeps the base class from handling this paint event, so only the custom
        // field is drawn here.
        return true;
    }
    return QPlainTextEdit::event(event);
}

void FeedbackMessageEditor::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    DSFocusRing::follow(*m_focus, true);
}

void FeedbackMessageEditor::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    DSFocusRing::follow(*m_focus, false);
}
