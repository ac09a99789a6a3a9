/*
 * Turns a left press into a drag of the host bundle's file URL. The row is hidden while the drag
 * runs and shown again when it ends. An accepted drop is reported through the callback, then
 * dragFinished is emitted. The overlay controller waits for dragFinished before it deletes itself.
 */
#include "permissions/PemoPermissionDragSourceView.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>

PemoPermissionDragSourceView::PemoPermissionDragSourceView(
    PemoPermissionHostApp hostApp, std::function<void()> onAcceptedDrop, QWidget *parent)
    : PemoPermissionRowView(std::move(hostApp), parent)
    , m_onAcceptedDrop(std::move(onAcceptedDrop))
{
    setCursor(Qt::OpenHandCursor);
}

QMimeData *PemoPermissionDragSourceView::makeMimeData() const
{
    auto *mime = new QMimeData;
    mime->setUrls({ hostApp().bundleURL });
    return mime;
}

QPixmap PemoPermissionDragSourceView::makeDragImage() const
{
    return rowView()->grab();
}

void PemoPermissionDragSourceView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons, and a press while a drag is already running, go to the base row's handling.
    if (event->button() != Qt::LeftButton || m_dragging) {
        PemoPermissionRowView::mousePressEvent(event);
        return;
    }
    auto *drag = new QDrag(this);
    drag->setMimeData(makeMimeData());
    drag->setPixmap(makeDragImage());
    // The press point is turned into row-local coordinates, so the grabbed row image stays under
    // the cursor where it was pressed.
    drag->setHotSpot(event->position().toPoint() - rowView()->pos());
    dragStarted();
    // exec() runs a nested event loop; anything, including this view, may be scheduled for deletion meanwhile.
    QPointer<PemoPermissionDragSourceView> self(this);
    // Only a copy is offered. A refused drop returns IgnoreAction.
    const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (self) {
        // The drag is freed later, and only if this view still exists; otherwise it goes with its
        // parent.
        drag->deleteLater();
        dragEnded(action);
    }
}

void PemoPermissionDragSourceView::dragStarted()
{
    m_dragging = true;
    rowView()->hide();
}

void PemoPermissionDragSourceView::dragEnded(Qt::DropAction action)
{
    // The callback can end the panel and delete this view, so the signal is emitted only if the
    // view survived.
    QPointer<PemoPermissionDragSourceView> self(this);
    m_dragging = false;
    rowView()->show();
    if (action != Qt::IgnoreAction && m_onAcceptedDrop) {
        m_onAcceptedDrop();
    }
    if (self) {
        Q_EMIT dragFinished();
    }
}
