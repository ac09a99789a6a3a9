/*
 * Shows one overlay window per screen, each filled by the factory's content view, and removes them
 * at once or by fading. Shown windows sit in m_overlayWindows; a fade takes them out of that list
 * and into its own Fade, which the manager owns in m_fades, so later shows and hides do not touch
 * them. Each fade is driven by its own repeating timer that lowers the windows' opacity along an
 * ease-in curve and then disposes of them. Compositing changes reach both shown and fading
 * windows.
 */
#include "overlay/OverlayWindowManager.h"

#include "core/Log.h"
#include "platform/CompositingDetector.h"

#include <QScreen>

#include <algorithm>

namespace {

// About sixty fade steps a second.
constexpr std::chrono::milliseconds kFadeFrameInterval { 16 };

// The standard ease-in timing curve, cubic Bézier (0.42, 0) (1, 1): progress of the value at time t in [0, 1].
double easeIn(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    auto bezier = [](double s, double p1, double p2) {
        const double u = 1.0 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // Bisects for the curve parameter whose x equals t; 30 halvings narrow it below a billionth.
    // For t = 0.5 it lands near 0.374, and the y below gives about 0.315.
    double low = 0.0;
    double high = 1.0;
    for (int i = 0; i < 30; ++i) {
        const double mid = (low + high) / 2;
        (bezier(mid, 0.42, 1.0) < t ? low : high) = mid;
    }
    // The y control points (0 and 1) turn that parameter into the value's progress.
    return bezier((low + high) / 2, 0.0, 1.0);
}

} // namespace

// A group of windows fading together; its windows belong to it, no longer to m_overlayWindows.
struct OverlayWindowManager::Fade {
    QList<OverlayWindow *> windows;
    Scheduler::Duration start;
    Scheduler::Duration duration;
    ScheduledTimer timer;
};

OverlayWindowManager::OverlayWindowManager(
    CompositingDetector &compositingDetector, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_compositingDetector(compositingDetector)
    , m_scheduler(scheduler)
{
    connect(&m_compositingDetector, &CompositingDetector::compositingActiveChanged, this,
        &OverlayWindowManager::followCompositingManager);
}

OverlayWindowManager::~OverlayWindowManager()
{
    // Fading windows left m_overlayWindows, so they are deleted here separately.
    for (const auto &fade : m_fades) {
        qDeleteAll(fade->windows);
    }
    qDeleteAll(m_overlayWindows);
}

void OverlayWindowManager::setContentViewFactory(ContentViewFactory factory)
{
    m_contentViewFactory = std::move(factory);
}

void OverlayWindowManager::showOverlay(const QList<QScreen *> &screens, bool playLaunchHandWave)
{
    // Clears any current overlay first. The first-appearance flag is spent even when no screen is
    // given.
    hideOverlay();
    const bool isFirstAppearance = !m_hasShownOverlayBefore;
    m_hasShownOverlayBefore = true;
    if (screens.isEmpty()) {
        return;
    }
    const bool shaped = !m_compositingDetector.isCompositingActive();
    if (shaped) {
        Log::info(QStringLiteral("🎯 OverlayWindowManager: no compositing manager, using shaped overlay windows"));
    }
    for (QScreen *screen : screens) {
        auto *window = new OverlayWindow(screen, shaped, m_scheduler, &m_compositingDetector);
        // A compositor's shadow would frame the whole window, far round the buddy.
        m_compositingDetector.leaveUnshadowed(window->winId());
        QWidget *view
            = m_contentViewFactory ? m_contentViewFactory(screen, isFirstAppearance, playLaunchHandWave) : nullptr;
        // Every window gets some content view, even without a factory or when the factory returns
        // null.
        window->setContentView(view != nullptr ? view : new QWidget);
        m_overlayWindows.append(window);
        window->orderFrontRegardless();
    }
}

void OverlayWindowManager::followCompositingManager()
{
    // Without a compositor a full-screen translucent window paints black over the display, and a window that
    // fades cannot fade; with one, a shaped window would lose its soft edges.
    const bool shaped = !m_compositingDetector.isCompositingActive();
    for (OverlayWindow *window : std::as_const(m_overlayWindows)) {
        window->setShaped(shaped);
    }
    for (const auto &fade : m_fades) {
        for (OverlayWindow *window : std::as_const(fade->windows)) {
            window->setShaped(shaped);
        }
    }
}

void OverlayWindowManager::hideOverlay()
{
    // The list is emptied before the windows are disposed of.
    const QList<OverlayWindow *> windows = std::exchange(m_overlayWindows, {});
    for (OverlayWindow *window : windows) {
        dispose(window);
    }
}

void OverlayWindowManager::dispose(OverlayWindow *window)
{
    window->orderOut();
    window->setContentView(nullptr);
    // The window's deletion waits for the next event-loop turn, like its content view's.
    window->deleteLater();
}

void OverlayWindowManager::fadeOutAndHideOverlay(std::chrono::milliseconds duration)
{
    QList<OverlayWindow *> windows = std::exchange(m_overlayWindows, {});
    if (windows.isEmpty()) {
        return;
    }
    auto fade = std::make_unique<Fade>();
    fade->windows = std::move(windows);
    fade->start = m_scheduler.monotonicNow();
    // A negative duration becomes zero, so the first step below disposes of the windows at once.
    fade->duration = std::max(duration, Scheduler::Duration(0));
    // The Fade stays put when its unique_ptr moves into m_fades, so the timer's lambda can keep
    // this pointer.
    Fade *raw = fade.get();
    fade->timer = ScheduledTimer(
        m_scheduler, m_scheduler.scheduleRepeating(kFadeFrameInterval, this, [this, raw] { stepFade(raw); }));
    m_fades.push_back(std::move(fade));
    // Applies the first step now, at zero elapsed time, rather than one frame interval later.
    stepFade(raw);
}

void OverlayWindowManager::stepFade(Fade *fade)
{
    const auto elapsed = m_scheduler.monotonicNow() - fade->start;
    if (elapsed < fade->duration) {
        // With 300 ms and 150 ms elapsed: easeIn(0.5) ≈ 0.315, so the opacity is about 0.69.
        const double progress = easeIn(double(elapsed.count()) / double(std::max<qint64>(1, fade->duration.count())));
        for (OverlayWindow *window : std::as_const(fade->windows)) {
            window->setWindowOpacity(1.0 - progress);
        }
        return;
    }
    for (OverlayWindow *window : std::as_const(fade->windows)) {
        dispose(window);
    }
    // Once its windows are disposed of, the fade is removed from m_fades, which destroys it along
    // with its timer.
    auto it = std::find_if(m_fades.begin(), m_fades.end(), [fade](const auto &f) { return f.get() == fade; });
    if (it != m_fades.end()) {
        m_fades.erase(it);
    }
}
