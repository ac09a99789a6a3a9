#pragma once

#include "core/Scheduler.h"
#include "overlay/OverlayWindow.h"

#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class CompositingDetector;
class QScreen;

// Owns the overlay windows, one per display, and fills each with a content view (the cursor buddy) made by
// the owner's factory. Remembers whether the overlay has been shown in this process, which decides whether
// the buddy greets. Creates no window until the first show. Windows are shaped while no compositing manager
// runs, and switch mode when one starts or stops while they are on screen.
class OverlayWindowManager final : public QObject
{
    Q_OBJECT

public:
    // Builds the content view of one display's window; the window takes ownership.
    using ContentViewFactory
        = std::function<QWidget *(QScreen *screen, bool isFirstAppearance, bool playLaunchHandWave)>;

    OverlayWindowManager(CompositingDetector &compositingDetector, Scheduler &scheduler, QObject *parent = nullptr);
    ~OverlayWindowManager() override;

    void setContentViewFactory(ContentViewFactory factory);

    // The windows on screen, in the order of the screens they were built for (fading ones are not listed).
    const QList<OverlayWindow *> &overlayWindows() const { return m_overlayWindows; }
    bool hasShownOverlayBefore() const { return m_hasShownOverlayBefore; }
    void setHasShownOverlayBefore(bool shown) { m_hasShownOverlayBefore = shown; }

    // Replaces whatever overlay is shown by a fresh one on the given screens.
    void showOverlay(const QList<QScreen *> &screens, bool playLaunchHandWave);
    // Removes every overlay window at once.
    void hideOverlay();
    // Fades the current windows out over `duration` (ease-in), then removes them. Later shows and hides no
    // longer see these windows.
    void fadeOutAndHideOverlay(std::chrono::milliseconds duration);

private:
    struct Fade;
    static void dispose(OverlayWindow *window);
    void followCompositingManager();
    void stepFade(Fade *fade);

    CompositingDetector &m_compositingDetector;
    Scheduler &m_scheduler;
    ContentViewFactory m_contentViewFactory;
    QList<OverlayWindow *> m_overlayWindows;
    bool m_hasShownOverlayBefore = false;
    std::vector<std::unique_ptr<Fade>> m_fades;
};
