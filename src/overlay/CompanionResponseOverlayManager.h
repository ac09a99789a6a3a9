#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Scheduler.h"
#include "overlay/CompanionResponseOverlayViewModel.h"
#include "platform/CursorLocator.h"

#include <QObject>

#include <memory>
#include <optional>

class CompanionResponseOverlayPanel;
class CompositingDetector;

// Shows a reply's copyable text in a small card beside the mouse pointer. The card stays until the user
// closes it or the owner hides it; a click copies the text to the clipboard and confirms for 1.1 s; the card
// can be dragged within the visible area of a display. The panel is made at the first show and reused.
class CompanionResponseOverlayManager final : public QObject
{
    Q_OBJECT

public:
    static constexpr int cursorOffsetX = 22;
    static constexpr int cursorOffsetY = 6;
    static constexpr int overlayMaxWidth = 420;
    static constexpr int overlayMinWidth = 220;

    CompanionResponseOverlayManager(CursorLocator &cursorLocator, CompositingDetector &compositingDetector,
        Scheduler &scheduler, QObject *parent = nullptr);
    ~CompanionResponseOverlayManager() override;

    // Shows the card with `text` beside the pointer, or replaces the card that is showing.
    void showPinnedResponse(const QString &text, AssistantLanguageOption language);
    // Hides the card at once, without animation; harmless when none is shown.
    void hideResponse();

    CompanionResponseOverlayViewModel *overlayViewModel() const { return m_overlayViewModel; }
    CompanionResponseOverlayPanel *overlayPanel() const { return m_overlayPanel.get(); }

    // The panel's width for the card's fitting width.
    static int panelWidth(int fittingWidth);
    // Right of and below the pointer; flipped to the left or above where the work area ends; clamped into the
    // work area of the display under the pointer (unclamped when no display holds the pointer).
    static QPoint placementNearCursor(QPoint mouse, QSize size, const QList<ScreenArea> &screens);
    // Keeps a dragged card inside the work area of the display under its centre (else the first display).
    static QPoint clampedPanelOrigin(QPoint origin, QSize size, const QList<ScreenArea> &screens);

private:
    void createOverlayPanelIfNeeded();
    void positionPanelNearCursor();
    void animateCardIn();
    void dismissWithAnimation();
    void copyResponseText();
    void handleDragChanged();
    void handleDragEnded();
    // Runs `handler` on a later turn of the event loop, if this manager still exists then.
    void post(void (CompanionResponseOverlayManager::*handler)());

    CursorLocator &m_cursorLocator;
    CompositingDetector &m_compositingDetector;
    Scheduler &m_scheduler;
    CompanionResponseOverlayViewModel *m_overlayViewModel;
    std::unique_ptr<CompanionResponseOverlayPanel> m_overlayPanel;
    ScheduledTimer m_copyConfirmationReset;
    ScheduledTimer m_cardInStep;
    ScheduledTimer m_closeHide;
    std::optional<QPoint> m_dragStartPanelOrigin;
    std::optional<QPoint> m_dragStartMouseLocation;
};
