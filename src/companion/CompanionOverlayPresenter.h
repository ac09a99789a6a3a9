#pragma once

#include "core/AssistantLanguageOption.h"

#include <QString>

#include <chrono>

// The companion's hold on the two overlays it drives: the cursor buddy's windows (one per display) and the reply
// card beside the pointer. The application implements it over the overlay managers; tests record the calls.
// Main thread only.
class CompanionOverlayPresenter
{
public:
    virtual ~CompanionOverlayPresenter() = default;

    virtual bool hasShownOverlayBefore() const = 0;
    virtual void setHasShownOverlayBefore(bool shown) = 0;
    // Replaces any buddy overlay by a fresh one on every connected display, in the system's order.
    virtual void showOverlay(bool playLaunchHandWave) = 0;
    virtual void hideOverlay() = 0;
    virtual void fadeOutAndHideOverlay(std::chrono::milliseconds duration) = 0;

    virtual void showPinnedResponse(const QString &text, AssistantLanguageOption language) = 0;
    virtual void hideResponse() = 0;
};
