/*
 * Coordinates the reply card. showPinnedResponse fills the shared view model, creates the panel
 * and its card view on first use, sizes the panel from the card's fitting width, places it beside
 * the pointer and springs the card in. The view reports copy, close and drag through view-model
 * callbacks. These run on a later event-loop turn to copy to the clipboard, to animate out and
 * hide after 200 ms, or to move the panel by the pointer's travel since the drag began. Pending
 * steps sit in ScheduledTimer members, so a later action can cancel them.
 */
#include "overlay/CompanionResponseOverlayManager.h"

#include "core/Localized.h"
#include "overlay/CompanionResponseOverlayPanel.h"
#include "overlay/CompanionResponseOverlayView.h"
#include "platform/CompositingDetector.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kCopyConfirmationDuration { 1100 };
constexpr std::chrono::milliseconds kCloseAnimationDuration { 200 };
constexpr double kHiddenCardScale = 0.94;
// These are the response and damping fraction that stepSpring reads. The out spring has a shorter
// response and more damping.
constexpr CardSpring kCardInSpring { 0.26, 0.84 };
constexpr CardSpring kCardOutSpring { 0.24, 0.88 };

// Work areas are half-open: the right and bottom edges belong to the neighbour.
int rightOf(const QRect &r)
{
    return r.x() + r.width();
}

int bottomOf(const QRect &r)
{
    return r.y() + r.height();
}

// When the card is larger than the area, its top-left edge stays visible (with the close button).
QPoint clampedInto(QPoint origin, QSize size, const QRect &area)
{
    // min comes before max, so the far edges are fitted first and the top-left edge wins when the
    // card is too big. Example: an area from 0 to 1920 with a card 400 wide at x 1700 gives
    // min(1700, 1520) = 1520.
    return { std::max(area.left(), std::min(origin.x(), rightOf(area) - size.width())),
        std::max(area.top(), std::min(origin.y(), bottomOf(area) - size.height())) };
}

} // namespace

CompanionResponseOverlayManager::CompanionResponseOverlayManager(
    CursorLocator &cursorLocator, CompositingDetector &compositingDetector, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_cursorLocator(cursorLocator)
    , m_compositingDetector(compositingDetector)
    , m_scheduler(scheduler)
    , m_overlayViewModel(new CompanionResponseOverlayViewModel(this))
{
    // The view calls these from inside its mouse handlers; the work runs on a later turn.
    m_overlayViewModel->onCopyRequested = [this] {
        post(&CompanionResponseOverlayManager::copyResponseText);
    };
    m_overlayViewModel->onCloseRequested = [this] {
        post(&CompanionResponseOverlayManager::dismissWithAnimation);
    };
    m_overlayViewModel->onDragChanged = [this] {
        post(&CompanionResponseOverlayManager::handleDragChanged);
    };
    m_overlayViewModel->onDragEnded = [this] {
        post(&CompanionResponseOverlayManager::handleDragEnded);
    };
    // A card on screen when a compositing manager starts or stops is drawn again for the new desktop.
    connect(&m_compositingDetector, &CompositingDetector::compositingActiveChanged, this, [this] {
        // Only an existing panel is reshaped. A panel made later gets its shape in
        // showPinnedResponse.
        if (m_overlayPanel) {
            m_overlayPanel->setShaped(!m_compositingDetector.isCompositingActive());
        }
    });
}

CompanionResponseOverlayManager::~CompanionResponseOverlayManager()
{
    // The card view observes the view model; it goes first.
    m_overlayPanel.reset();
}

void CompanionResponseOverlayManager::post(void (CompanionResponseOverlayManager::*handler)())
{
    // With this as the context object, Qt drops the queued call if the manager is destroyed before
    // it runs.
    QMetaObject::invokeMethod(
        this, [this, handler] { (this->*handler)(); }, Qt::QueuedConnection);
}

int CompanionResponseOverlayManager::panelWidth(int fittingWidth)
{
    // Example: a fitting width of 150 gives 220, and 600 gives 420.
    return std::min(overlayMaxWidth, std::max(overlayMinWidth, fittingWidth));
}

QPoint CompanionResponseOverlayManager::placementNearCursor(QPoint mouse, QSize size, const QList<ScreenArea> &screens)
{
    // Right of the pointer, the card's top edge 6 px below it.
    int x = mouse.x() + cursorOffsetX;
    int y = mouse.y() + cursorOffsetY;
    // The display whose full frame holds the pointer is chosen, but flipping and clamping use its
    // visibleFrame.
    const auto screen = std::find_if(
        screens.begin(), screens.end(), [mouse](const ScreenArea &area) { return area.frame.contains(mouse); });
    if (screen == screens.end()) {
        return { x, y };
    }
    const QRect &visible = screen->visibleFrame;
    // Example: with the pointer at x 1800, a card 300 wide and a visible right edge of 1920, 1822
    // + 300 overflows, so x becomes 1800 - 22 - 300 = 1478.
    if (x + size.width() > rightOf(visible)) {
        x = mouse.x() - cursorOffsetX - size.width();
    }
    if (y + size.height() > bottomOf(visible)) {
        // Above the pointer, the card's bottom edge 6 px above it.
        y = mouse.y() - cursorOffsetY - size.height();
    }
    return clampedInto({ x, y }, size, visible);
}

QPoint CompanionResponseOverlayManager::clampedPanelOrigin(QPoint origin, QSize size, const QList<ScreenArea> &screens)
{
    if (screens.isEmpty()) {
        return origin;
    }
    // The card's midpoint picks the display, so a card straddling two displays is kept on the one
    // under its centre.
    const QPoint centre = origin + QPoint(size.width() / 2, size.height() / 2);
    auto screen = std::find_if(
        screens.begin(), screens.end(), [centre](const ScreenArea &area) { return area.frame.contains(centre); });
    if (screen == screens.end()) {
        screen = screens.begin();
    }
    return clampedInto(origin, size, screen->visibleFrame);
}

void CompanionResponseOverlayManager::showPinnedResponse(const QString &text, AssistantLanguageOption language)
{
    m_copyConfirmationReset.reset();
    // A close still animating out must not hide this newer card.
    m_closeHide.reset();
    m_overlayViewModel->setStreamingResponseText(text);
    m_overlayViewModel->setShowingResponse(true);
    m_overlayViewModel->setPinnedResponse(true);
    m_overlayViewModel->setCopyHintText(
        LocalizedText { QStringLiteral("click to copy"), QStringLiteral("haz clic para copiar") }.in(language));
    m_overlayViewModel->setCopiedConfirmationText(
        LocalizedText { QStringLiteral("copied"), QStringLiteral("copiado") }.in(language));
    m_overlayViewModel->setShowsCopyConfirmation(false);

    createOverlayPanelIfNeeded();
    // This also tells the card view whether translucency is available, which decides whether
    // animateCardIn springs or jumps.
    m_overlayPanel->setShaped(!m_compositingDetector.isCompositingActive());

    const CompanionResponseOverlayView *view = m_overlayPanel->cardView();
    const int width = panelWidth(view->fittingSize().width());
    // Height follows the chosen width, because wrapping at a narrower width adds lines.
    const int height = view->heightForCardWidth(width);
    // The top edge stays where it was; the placement below moves the card to the pointer anyway.
    m_overlayPanel->resize(width, height);

    positionPanelNearCursor();
    // The window stays fully opaque, and the fade is drawn by the view's own painter opacity.
    m_overlayPanel->setWindowOpacity(1.0);
    m_overlayPanel->show();
    m_overlayPanel->raise();
    animateCardIn();
}

void CompanionResponseOverlayManager::createOverlayPanelIfNeeded()
{
    if (m_overlayPanel) {
        return;
    }
    m_overlayPanel = std::make_unique<CompanionResponseOverlayPanel>();
    // The card draws its own shadow; a compositor's would frame the whole window, margins and all.
    m_compositingDetector.leaveUnshadowed(m_overlayPanel->winId());
    // setCardView makes the panel own this view, while the view model stays a child of the
    // manager.
    auto *view = new CompanionResponseOverlayView(m_overlayViewModel, m_scheduler);
    view->setMaximumWidth(overlayMaxWidth);
    m_overlayPanel->setCardView(view);
}

void CompanionResponseOverlayManager::positionPanelNearCursor()
{
    if (!m_overlayPanel) {
        return;
    }
    m_overlayPanel->move(
        placementNearCursor(m_cursorLocator.cursorPosition(), m_overlayPanel->size(), m_cursorLocator.screenAreas()));
}

void CompanionResponseOverlayManager::animateCardIn()
{
    m_overlayViewModel->setCardAppearance(0.0, kHiddenCardScale);
    // The shown values are set on a later turn. The view first takes the hidden values at once (no
    // spring given) and then springs from them.
    m_cardInStep = ScheduledTimer(m_scheduler, m_scheduler.schedule(std::chrono::milliseconds(0), this, [this] {
        m_overlayViewModel->setCardAppearance(1.0, 1.0, kCardInSpring);
    }));
}

void CompanionResponseOverlayManager::dismissWithAnimation()
{
    if (!m_overlayPanel) {
        return;
    }
    m_copyConfirmationReset.reset();
    // A pending spring-in is cancelled so it cannot reverse the close.
    m_cardInStep.reset();
    m_overlayViewModel->setCardAppearance(0.0, kHiddenCardScale, kCardOutSpring);
    // The hide waits for the 200 ms out animation. Each new showPinnedResponse cancels this timer.
    m_closeHide
        = ScheduledTimer(m_scheduler, m_scheduler.schedule(kCloseAnimationDuration, this, [this] { hideResponse(); }));
}

void CompanionResponseOverlayManager::hideResponse()
{
    m_copyConfirmationReset.reset();
    m_cardInStep.reset();
    m_closeHide.reset();
    m_overlayViewModel->setShowingResponse(false);
    m_overlayViewModel->setPinnedResponse(false);
    m_overlayViewModel->setStreamingResponseText(QString());
    m_overlayViewModel->setShowsCopyConfirmation(false);
    m_overlayViewModel->setCardAppearance(0.0, kHiddenCardScale);
    // Clearing the drag anchors means the next card's first drag records fresh start points.
    m_dragStartPanelOrigin.reset();
    m_dragStartMouseLocation.reset();
    if (m_overlayPanel) {
        m_overlayPanel->hide();
    }
}

void CompanionResponseOverlayManager::copyResponseText()
{
    // Text that is empty or only whitespace copies nothing and shows no confirmation.
    const QString text = m_overlayViewModel->streamingResponseText().trimmed();
    if (text.isEmpty()) {
        return;
    }
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    // Repeated clicks restart the 1.1 s window, so an earlier timer cannot clear a newer
    // confirmation.
    m_copyConfirmationReset.reset();
    m_overlayViewModel->setShowsCopyConfirmation(true);
    m_copyConfirmationReset = ScheduledTimer(m_scheduler, m_scheduler.schedule(kCopyConfirmationDuration, this, [this] {
        m_overlayViewModel->setShowsCopyConfirmation(false);
    }));
}

void CompanionResponseOverlayManager::handleDragChanged()
{
    // Drags are ignored for unpinned cards and before the panel exists.
    if (!m_overlayViewModel->isPinnedResponse() || !m_overlayPanel) {
        return;
    }
    const QPoint mouse = m_cursorLocator.cursorPosition();
    // The first move of a drag records where the panel and pointer were, and handleDragEnded
    // clears both.
    if (!m_dragStartPanelOrigin) {
        m_dragStartPanelOrigin = m_overlayPanel->pos();
    }
    if (!m_dragStartMouseLocation) {
        m_dragStartMouseLocation = mouse;
    }
    // The panel follows the pointer's total travel since the drag began. Example: a start at (100,
    // 100) with the pointer moving from (500, 400) to (530, 380) gives (130, 80) before clamping.
    const QPoint origin = *m_dragStartPanelOrigin + (mouse - *m_dragStartMouseLocation);
    m_overlayPanel->move(clampedPanelOrigin(origin, m_overlayPanel->size(), m_cursorLocator.screenAreas()));
}

void CompanionResponseOverlayManager::handleDragEnded()
{
    m_dragStartPanelOrigin.reset();
    m_dragStartMouseLocation.reset();
}
