/*
 * Builds the overlay window manager and the response overlay manager from one shared compositing
 * detector and scheduler, then shows the overlay on every screen currently attached.
 */
#include "companion/CompanionOverlayControllers.h"

#include <QGuiApplication>

CompanionOverlayControllers::CompanionOverlayControllers(
    CompositingDetector &compositingDetector, CursorLocator &cursorLocator, Scheduler &scheduler)
    : m_overlayWindowManager(compositingDetector, scheduler)
    , m_responseOverlayManager(cursorLocator, compositingDetector, scheduler)
{
}

void CompanionOverlayControllers::showOverlay(bool playLaunchHandWave)
{
    m_overlayWindowManager.showOverlay(QGuiApplication::screens(), playLaunchHandWave);
}
