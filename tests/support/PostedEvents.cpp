/*
 * Runs three rounds of posted events, deferred deletions and processEvents, so that work posted by
 * earlier deliveries is delivered too.
 */
#include "support/PostedEvents.h"

#include <QCoreApplication>
#include <QEvent>

namespace PostedEvents {

void deliver()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace PostedEvents
