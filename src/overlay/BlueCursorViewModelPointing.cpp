// The pointing sequence: fly to the target along an arc, type the label, hold it, fade it, fly back.

#include "core/Localized.h"
#include "overlay/BlueCursorViewModel.h"
#include "overlay/CursorBuddyCompanion.h"
#include "overlay/OverlayGeometry.h"
#include "overlay/PointerSampler.h"
#include "overlay/RandomSource.h"
#include "overlay/TypedText.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr QPointF targetOffset { 8, 12 };
constexpr double displayMargin = 20;
constexpr double shortestTypingDelay = 0.03; // seconds
constexpr double longestTypingDelay = 0.06;
constexpr auto labelHold = 3000ms;
constexpr auto labelFade = 500ms;
constexpr double labelStartScale = 0.5;

} // namespace

QStringList BlueCursorViewModel::labelPhrases(AssistantLanguageOption language)
{
    return language == AssistantLanguageOption::english
        ? QStringList { QStringLiteral("right here!"), QStringLiteral("this one!"), QStringLiteral("over here!"),
              QStringLiteral("click this!"), QStringLiteral("here it is!"), QStringLiteral("found it!") }
        : QStringList { QStringLiteral("aquí!"), QStringLiteral("este!"), QStringLiteral("por acá!"),
              QStringLiteral("haz clic aquí!"), QStringLiteral("aquí está!"), QStringLiteral("lo encontré!") };
}

bool BlueCursorViewModel::acceptsDisplayFrame(const QRectF &displayFrame) const
{
    return OverlayGeometry::containsHalfOpen(m_screenFrame, displayFrame.center()) || m_screenFrame == displayFrame;
}

QPointF BlueCursorViewModel::mouseInView() const
{
    return OverlayGeometry::globalToView(m_pointer.currentPosition(), m_screenFrame);
}

bool BlueCursorViewModel::startNavigation(const QPointF &globalLocation)
{
    // The greeting owns the buddy while its text is on screen.
    if (m_showWelcome && !m_welcomeText.isEmpty()) {
        return false;
    }
    ChangeBatch batch(*this);
    const QPointF point = OverlayGeometry::globalToView(globalLocation, m_screenFrame) + targetOffset;
    // The lower bound is applied last, so a display narrower than both margins still gives the margin.
    const QPointF target(std::max(displayMargin, std::min(point.x(), m_screenFrame.width() - displayMargin)),
        std::max(displayMargin, std::min(point.y(), m_screenFrame.height() - displayMargin)));

    assign(m_cursorPositionWhenNavigationStarted, mouseInView());
    assign(m_currentNavigationSessionID, QUuid::createUuid());
    assign(m_buddyNavigationMode, BuddyNavigationMode::navigatingToTarget);
    assign(m_isReturningToCursor, false);
    assign(m_navigationBubbleText, QString());
    assign(m_navigationBubbleOpacity, 0.0);
    assign(m_navigationBubbleSize, QSizeF(0, 0));
    assign(m_navigationBubbleScale, 1.0);
    animateFlight(target, [this] {
        if (m_buddyNavigationMode == BuddyNavigationMode::navigatingToTarget) {
            arriveAtTarget(m_currentNavigationSessionID);
        }
    });
    return true;
}

void BlueCursorViewModel::animateFlight(const QPointF &target, std::function<void()> completion)
{
    // A flight already under way stops where it is; its completion never runs.
    m_flightClock.stop();
    m_flight = FlightPath::between(m_cursorPosition, target);
    m_flightFrame = 0;
    m_flightCompletion = std::move(completion);
    m_flightClock.start([this] { flightTick(); });
    // The first frame is drawn on the turn the flight starts: waiting a frame for it would only leave the buddy
    // sitting still after the target came. The clock's ticks bring the frames after it.
    flightTick();
}

void BlueCursorViewModel::flightTick()
{
    ChangeBatch batch(*this);
    ++m_flightFrame;
    if (m_flightFrame > m_flight.frameCount) {
        m_flightClock.stop();
        assign(m_cursorPosition, m_flight.target);
        assign(m_buddyFlightScale, 1.0);
        const auto completion = std::move(m_flightCompletion);
        m_flightCompletion = nullptr;
        if (completion) {
            completion();
        }
        return;
    }
    assign(m_cursorPosition, m_flight.position(m_flightFrame));
    assign(m_buddyFlightScale, m_flight.scale(m_flightFrame));
}

bool BlueCursorViewModel::isCurrentPointingSession(const QUuid &sessionID) const
{
    return sessionID == m_currentNavigationSessionID && m_buddyNavigationMode == BuddyNavigationMode::pointingAtTarget;
}

void BlueCursorViewModel::arriveAtTarget(const QUuid &sessionID)
{
    if (sessionID != m_currentNavigationSessionID) {
        return;
    }
    ChangeBatch batch(*this);
    assign(m_buddyNavigationMode, BuddyNavigationMode::pointingAtTarget);
    assign(m_navigationBubbleText, QString());
    assign(m_navigationBubbleOpacity, 1.0);
    assign(m_navigationBubbleSize, QSizeF(0, 0));
    assign(m_navigationBubbleScale, labelStartScale);

    // The label as the companion has it now (an empty one shows no bubble but still holds and returns).
    QString label;
    if (const auto text = m_companion.pointingTarget().bubbleText) {
        label = *text;
    } else {
        const QStringList phrases = labelPhrases(m_companion.selectedAssistantLanguageOption());
        label = phrases.at(std::clamp(m_random.index(int(phrases.size())), 0, int(phrases.size()) - 1));
    }
    streamNavigationBubbleText(
        TypedText::characters(label), 0, sessionID, [this, sessionID] { holdNavigationBubble(sessionID); });
}

void BlueCursorViewModel::streamNavigationBubbleText(
    const QStringList &label, int index, const QUuid &sessionID, const std::function<void()> &completion)
{
    if (!isCurrentPointingSession(sessionID)) {
        return;
    }
    if (index >= label.size()) {
        completion();
        return;
    }
    ChangeBatch batch(*this);
    assign(m_navigationBubbleText, m_navigationBubbleText + label.at(index));
    if (index == 0) {
        assign(m_navigationBubbleScale, 1.0);
    }
    const auto delay
        = std::chrono::milliseconds(std::llround(m_random.uniform(shortestTypingDelay, longestTypingDelay) * 1000));
    m_scheduler.schedule(delay, this, [this, label, index, sessionID, completion] {
        streamNavigationBubbleText(label, index + 1, sessionID, completion);
    });
}

void BlueCursorViewModel::holdNavigationBubble(const QUuid &sessionID)
{
    m_scheduler.schedule(labelHold, this, [this, sessionID] {
        if (!isCurrentPointingSession(sessionID)) {
            return;
        }
        assign(m_navigationBubbleOpacity, 0.0);
        m_scheduler.schedule(labelFade, this, [this, sessionID] {
            if (isCurrentPointingSession(sessionID)) {
                returnToCursor();
            }
        });
    });
}

void BlueCursorViewModel::returnToCursor()
{
    ChangeBatch batch(*this);
    // Where the mouse is now, unclamped: the return may leave this display for a pointer on another one.
    const QPointF mouse = mouseInView();
    assign(m_cursorPositionWhenNavigationStarted, mouse);
    assign(m_buddyNavigationMode, BuddyNavigationMode::navigatingToTarget);
    assign(m_isReturningToCursor, true);
    animateFlight(mouse + OverlayGeometry::followOffset, [this] { finishNavigation(); });
}

void BlueCursorViewModel::cancelReturnFlight()
{
    ChangeBatch batch(*this);
    m_flightClock.stop();
    m_flightCompletion = nullptr;
    assign(m_navigationBubbleText, QString());
    assign(m_navigationBubbleOpacity, 0.0);
    assign(m_navigationBubbleScale, 1.0);
    assign(m_buddyFlightScale, 1.0);
    assign(m_currentNavigationSessionID, QUuid::createUuid());
    finishNavigation();
}

void BlueCursorViewModel::finishNavigation()
{
    ChangeBatch batch(*this);
    m_flightClock.stop();
    m_flightCompletion = nullptr;
    assign(m_buddyNavigationMode, BuddyNavigationMode::followingCursor);
    assign(m_isReturningToCursor, false);
    assign(m_buddyFlightScale, 1.0);
    assign(m_currentNavigationSessionID, QUuid::createUuid());
    assign(m_navigationBubbleText, QString());
    assign(m_navigationBubbleOpacity, 0.0);
    assign(m_navigationBubbleScale, 1.0);
    // Back to the pointer now: a resting pointer that announces its movement may not be read again for a while,
    // and the flight ended where the pointer was when the return began, up to 100 points from where it is.
    followPointer(m_pointer.currentPosition());
    m_companion.clearDetectedElementLocation();
}
