#include "design/DSScrollArea.h"

#include "design/DSColor.h"
#include "design/DSViewKit.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

namespace {

// A strip over one edge of the viewport, clear on the inside and the page colour at the edge.
class EdgeFade final : public QWidget
{
public:
    EdgeFade(const DSScrollArea &area, bool atBottom, QWidget *parent)
        : QWidget(parent)
        , m_area(area)
        , m_atBottom(atBottom)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(atBottom ? QStringLiteral("moreBelow") : QStringLiteral("moreAbove"));
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        const QColor edge = m_area.fadeColor();
        const QColor clear = DSViewKit::withOpacity(edge, 0);
        gradient.setColorAt(0, m_atBottom ? clear : edge);
        gradient.setColorAt(1, m_atBottom ? edge : clear);
        painter.fillRect(rect(), gradient);
    }

private:
    const DSScrollArea &m_area;
    bool m_atBottom;
};

} // namespace

DSScrollArea::DSScrollArea(QWidget *parent)
    : QScrollArea(parent)
    , m_fadeColor(DSColor::lightBackground())
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area itself is no Tab stop; its controls are.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    m_topFade = new EdgeFade(*this, false, this);
    m_bottomFade = new EdgeFade(*this, true, this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DSScrollArea::placeFades);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        placeFades();
        // The content grew or shrank around the focused control (often in the same turn as the focus came): a
        // reveal made against the old range was clamped to it.
        if (QWidget *focused = QApplication::focusWidget(); focused && widget() && widget()->isAncestorOf(focused)) {
            reveal(focused);
        }
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusChanged(now); });
    viewport()->installEventFilter(this);
}

void DSScrollArea::setFadeColor(const QColor &color)
{
    if (m_fadeColor != color) {
        m_fadeColor = color;
        m_topFade->update();
        m_bottomFade->update();
    }
}

bool DSScrollArea::hasMoreBelow() const
{
    return verticalScrollBar()->value() < verticalScrollBar()->maximum();
}

bool DSScrollArea::hasMoreAbove() const
{
    return verticalScrollBar()->value() > verticalScrollBar()->minimum();
}

QRect DSScrollArea::clearArea() const
{
    QRect area = viewport()->rect();
    if (hasMoreAbove()) {
        area.setTop(area.top() + fadeHeight);
    }
    if (hasMoreBelow()) {
        area.setBottom(area.bottom() - fadeHeight);
    }
    return area;
}

void DSScrollArea::reveal(QWidget *descendant)
{
    QWidget *content = widget();
    if (!content || !descendant || !content->isAncestorOf(descendant) || !descendant->isVisibleTo(content)) {
        return;
    }
    // The whole control, not only a text input's caret (which is all QScrollArea::ensureWidgetVisible brings in for
    // text inputs); the margin keeps it clear of the fade that stays at the edge it is scrolled to. A control taller
    // than the view shows its top.
    const QRect place(descendant->mapTo(content, QPoint(0, 0)), descendant->size());
    const int view = viewport()->height();
    const int margin = std::min(fadeHeight + 4, std::max(0, (view - place.height()) / 2));
    QScrollBar *bar = verticalScrollBar();
    int value = bar->value();
    if (place.bottom() + 1 + margin > value + view) {
        value = place.bottom() + 1 + margin - view;
    }
    if (place.top() - margin < value) {
        value = place.top() - margin;
    }
    bar->setValue(value);
}

void DSScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    placeFades();
}

bool DSScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        placeFades();
    }
    return QScrollArea::eventFilter(watched, event);
}

void DSScrollArea::placeFades()
{
    const QRect port = viewport()->geometry();
    const int height = std::min(fadeHeight, port.height() / 3);
    m_topFade->setGeometry(port.left(), port.top(), port.width(), height);
    m_bottomFade->setGeometry(port.left(), port.bottom() + 1 - height, port.width(), height);
    DSViewKit::setShown(m_topFade, hasMoreAbove());
    DSViewKit::setShown(m_bottomFade, hasMoreBelow());
    m_topFade->raise();
    m_bottomFade->raise();
}

void DSScrollArea::focusChanged(QWidget *now)
{
    QWidget *content = widget();
    if (!now || !content || !content->isAncestorOf(now)) {
        return;
    }
    reveal(now);
    // A control shown and focused in one go has no place yet: look again once the layout has run.
    QMetaObject::invokeMethod(
        this,
        [this, target = QPointer<QWidget>(now)] {
            if (target && target->hasFocus()) {
                reveal(target);
            }
        },
        Qt::QueuedConnection);
}
