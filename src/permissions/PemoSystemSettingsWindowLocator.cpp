#include "permissions/PemoSystemSettingsWindowLocator.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

qint64 area(const QRect &rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

qreal area(const QRectF &rect)
{
    return rect.width() * rect.height();
}

} // namespace

PemoSystemSettingsWindowLocator::PemoSystemSettingsWindowLocator(
    WindowList &windows, QStringList settingsWindowClasses, ScreenSource screens)
    : m_windows(windows)
    , m_classes(std::move(settingsWindowClasses))
    , m_screens(screens ? std::move(screens) : ScreenSource(&PemoSystemSettingsWindowLocator::qtScreens))
{
}

QList<PemoSystemSettingsWindowLocator::Screen> PemoSystemSettingsWindowLocator::qtScreens()
{
    QList<Screen> result;
    const QScreen *primary = QGuiApplication::primaryScreen();
    for (const QScreen *screen : QGuiApplication::screens()) {
        // Qt keeps a screen's origin in native pixels and divides only its size by the pixel ratio.
        const QRect geometry = screen->geometry();
        const QSize nativeSize = (QSizeF(geometry.size()) * screen->devicePixelRatio()).toSize();
        result.append({ QRect(geometry.topLeft(), nativeSize), QRectF(geometry), QRectF(screen->availableGeometry()),
            screen == primary });
    }
    return result;
}

std::optional<PemoSystemSettingsWindowSnapshot>
PemoSystemSettingsWindowLocator::currentSystemSettingsWindowSnapshot() const
{
    // Only the settings application's windows are described: the rest of the list costs nothing more.
    const auto entries = m_windows.windows(m_classes);
    if (!entries) {
        return std::nullopt;
    }
    const auto application = systemSettingsApplication(*entries, m_windows.activeWindow());
    if (!application) {
        return std::nullopt;
    }
    std::optional<PemoSystemSettingsWindowSnapshot> best;
    for (const WindowListEntry &entry : *entries) {
        const auto candidate = snapshot(entry, *application);
        if (candidate && (!best || area(candidate->frame) > area(best->frame))) {
            best = candidate;
        }
    }
    return best;
}

std::optional<PemoSystemSettingsWindowLocator::SettingsApplication>
PemoSystemSettingsWindowLocator::systemSettingsApplication(
    const QList<WindowListEntry> &entries, std::optional<quint32> activeWindow) const
{
    // The active window's application first: with several instances running, the one in use.
    if (activeWindow) {
        for (const WindowListEntry &entry : entries) {
            if (entry.windowId != *activeWindow) {
                continue;
            }
            for (const QString &windowClass : m_classes) {
                if (entry.hasClass(windowClass)) {
                    return SettingsApplication { windowClass, entry.processId };
                }
            }
        }
    }
    // Otherwise by class, in the order of preference; an instance with an ordinary window beats one without.
    for (const QString &windowClass : m_classes) {
        const WindowListEntry *preferred = nullptr;
        for (const WindowListEntry &entry : entries) {
            if (!entry.hasClass(windowClass)) {
                continue;
            }
            if (!preferred || (!preferred->isOrdinary && entry.isOrdinary)) {
                preferred = &entry;
            }
        }
        if (preferred) {
            return SettingsApplication { windowClass, preferred->processId };
        }
    }
    return std::nullopt;
}

std::optional<PemoSystemSettingsWindowSnapshot> PemoSystemSettingsWindowLocator::snapshot(
    const WindowListEntry &entry, const SettingsApplication &application) const
{
    // Another program may use the same window class; only the settings application's own process counts, so an
    // unknown process matches nothing.
    if (!entry.hasClass(application.windowClass) || !application.processId
        || entry.processId != application.processId) {
        return std::nullopt;
    }
    if (!entry.isOnScreen || entry.isDesktopElement || !entry.isOrdinary || !entry.bounds) {
        return std::nullopt;
    }
    // Dialogs, popovers and small helper windows are not the settings window.
    if (entry.bounds->width() <= 320 || entry.bounds->height() <= 240) {
        return std::nullopt;
    }
    return snapshot(*entry.bounds);
}

PemoSystemSettingsWindowSnapshot PemoSystemSettingsWindowLocator::snapshot(const QRect &windowListBounds) const
{
    const QList<Screen> screens = m_screens();
    const Screen *chosen = nullptr;
    qint64 chosenArea = 0;
    for (const Screen &screen : screens) {
        if (!screen.displayBounds) {
            continue;
        }
        const qint64 overlap = area(screen.displayBounds->intersected(windowListBounds));
        if (overlap > chosenArea) {
            chosen = &screen;
            chosenArea = overlap;
        }
    }
    const QRectF raw(windowListBounds);
    if (!chosen) {
        for (const Screen &screen : screens) {
            if (screen.isPrimary) {
                return { raw, screen.visibleFrame };
            }
        }
        return { raw, QRectF(QPointF(0, 0), raw.size()) };
    }
    // Window-list pixels to logical points of the chosen screen, through that screen's own origin.
    const QRect &bounds = *chosen->displayBounds;
    const qreal scale = bounds.width() > 0 ? chosen->frame.width() / bounds.width() : 1.0;
    const QRectF frame(chosen->frame.x() + (windowListBounds.x() - bounds.x()) * scale,
        chosen->frame.y() + (windowListBounds.y() - bounds.y()) * scale, windowListBounds.width() * scale,
        windowListBounds.height() * scale);
    return { frame, chosen->visibleFrame };
}
