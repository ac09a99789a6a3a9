#include "platform/linux/QCursorPointerLocation.h"

#include <QCursor>

QPointF QCursorPointerLocation::position() const
{
    return QPointF(QCursor::pos());
}
