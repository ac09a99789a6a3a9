#pragma once

#include "permissions/PemoPermissionRowView.h"

#include <functional>

class QMimeData;

// The application row that is dragged onto a privacy list: the drop carries the bundle's file URL. The first
// press already starts the drag, because the panel never becomes active.
class PemoPermissionDragSourceView final : public PemoPermissionRowView
{
    Q_OBJECT

public:
    PemoPermissionDragSourceView(
        PemoPermissionHostApp hostApp, std::function<void()> onAcceptedDrop, QWidget *parent = nullptr);

    bool isDragging() const { return m_dragging; }
    // The drag data: the bundle as a file URL, nothing else.
    QMimeData *makeMimeData() const;
    QPixmap makeDragImage() const;

    // The drag image stands in for the row while a drag runs.
    void dragStarted();
    // What happens when a drag ends: the row comes back and an accepted drop is reported once.
    void dragEnded(Qt::DropAction action);

Q_SIGNALS:
    void dragFinished();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onAcceptedDrop;
    bool m_dragging = false;
};
