#pragma once

#include "companion/CompanionOverlayPresenter.h"
#include "overlay/CompanionResponseOverlayManager.h"
#include "overlay/OverlayWindowManager.h"

class CompositingDetector;
class CursorLocator;
class Scheduler;

// The companion's overlays on the desktop: the cursor buddy's windows on every connected screen and the reply
// card. The buddy's view comes from the content-view factory set on overlayWindowManager(). Creates no window
// until the first show.
class CompanionOverlayControllers final : public CompanionOverlayPresenter
{
public:
    CompanionOverlayControllers(
        CompositingDetector &compositingDetector, CursorLocator &cursorLocator, Scheduler &scheduler);

    OverlayWindowManager &overlayWindowManager() { return m_overlayWindowManager; }
    CompanionResponseOverlayManager &responseOverlayManager() { return m_responseOverlayManager; }

    bool hasShownOverlayBefore() const override { return m_overlayWindowManager.hasShownOverlayBefore(); }
    void setHasShownOverlayBefore(bool shown) override { m_overlayWindowManager.setHasShownOverlayBefore(shown); }
    void showOverlay(bool playLaunchHandWave) override;
    void hideOverlay() override { m_overlayWindowManager.hideOverlay(); }
    void fadeOutAndHideOverlay(std::chrono::milliseconds duration) override
    {
        m_overlayWindowManager.fadeOutAndHideOverlay(duration);
    }
    void showPinnedResponse(const QString &text, AssistantLanguageOption language) override
    {
        m_responseOverlayManager.showPinnedResponse(text, language);
    }
    void hideResponse() override { m_responseOverlayManager.hideResponse(); }

private:
    OverlayWindowManager m_overlayWindowManager;
    CompanionResponseOverlayManager m_responseOverlayManager;
};
