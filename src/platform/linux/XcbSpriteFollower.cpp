#include "platform/linux/XcbSpriteFollower.h"

#include "platform/linux/XcbReply.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
    "the stop word is waited on as a futex");

XcbSpriteFollower::XcbSpriteFollower() = default;

XcbSpriteFollower::~XcbSpriteFollower()
{
    stop();
}

bool XcbSpriteFollower::start(
    std::shared_ptr<WindowSprite::Follow> follow, QRect drawn, QPoint window, Draw draw, std::function<void()> stopped)
{
    if (isFollowing() || !follow || m_connection.connection() == nullptr) {
        return false;
    }
    m_stopAsked.store(0);
    m_place = { drawn.topLeft(), window };
    m_thread = std::thread([this, follow = std::move(follow), drawn, window, draw = std::move(draw),
                               stopped = std::move(stopped)]() mutable {
        run(std::move(follow), drawn, window, std::move(draw), std::move(stopped));
    });
    return true;
}

std::optional<WindowSprite::Place> XcbSpriteFollower::stop()
{
    if (!isFollowing()) {
        return std::nullopt;
    }
    m_stopAsked.store(1);
    syscall(SYS_futex, reinterpret_cast<int *>(&m_stopAsked), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    m_thread.join();
    return m_place;
}

bool XcbSpriteFollower::sleepUntil(const struct timespec &deadline)
{
    while (m_stopAsked.load() == 0) {
        // An absolute time on the monotonic clock; returns at once when the word is no longer 0.
        const long result = syscall(SYS_futex, reinterpret_cast<int *>(&m_stopAsked), FUTEX_WAIT_BITSET_PRIVATE, 0,
            &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
        if (result != 0 && errno == ETIMEDOUT) {
            return true;
        }
    }
    return false;
}

void XcbSpriteFollower::run(
    std::shared_ptr<WindowSprite::Follow> follow, QRect drawn, QPoint window, Draw draw, std::function<void()> stopped)
{
    using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC, which the sleep's deadline is on
    constexpr auto frame = std::chrono::nanoseconds(std::chrono::seconds(1)) / framesPerSecond;
    xcb_connection_t *xcb = m_connection.connection();
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start;
    std::optional<QPoint> lastPointer;
    int still = 0;
    bool stoppedItself = true;
    for (;;) {
        // A frame late (the machine stalled): on from now, without catching up.
        next = std::max(next + frame, Clock::now());
        const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch());
        const struct timespec deadline {
            time_t(sinceEpoch.count() / 1'000'000'000), long(sinceEpoch.count() % 1'000'000'000)
        };
        if (!sleepUntil(deadline)) {
            stoppedItself = false;
            break;
        }
        const std::optional<QPoint> pointer = m_connection.queryPointerAhead();
        if (!pointer) {
            break; // the connection broke, or the pointer went to another screen of the server
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        const std::optional<WindowSprite::Place> place = follow->place(*pointer, elapsed);
        if (!place) {
            break;
        }
        const bool windowMoves = place->window != window;
        const bool moved = windowMoves || place->at != drawn.topLeft();
        if (moved) {
            draw(xcb, place->at, drawn, windowMoves ? std::optional(place->window) : std::nullopt);
            drawn.moveTopLeft(place->at);
            window = place->window;
        }
        still = moved || pointer != lastPointer ? 0 : still + 1;
        lastPointer = pointer;
        // The draw and the next frame's question go out together.
        m_connection.flush();
        // Errors of draws into a window that went away meanwhile; nothing else arrives here.
        while (const auto event = xcbReply(xcb_poll_for_queued_event(xcb))) { }
        if (still >= stillFrames) {
            break;
        }
    }
    // Whatever draws next, on another connection, comes after these.
    m_connection.sync();
    m_place = { drawn.topLeft(), window };
    if (stoppedItself && stopped) {
        if (QCoreApplication *application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(application, std::move(stopped), Qt::QueuedConnection);
        }
    }
}
