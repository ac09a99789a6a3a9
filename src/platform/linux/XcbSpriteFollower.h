#pragma once

#include "platform/WindowSprite.h"
#include "platform/linux/XcbFrameConnection.h"

#include <QPoint>
#include <QRect>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <xcb/xcb.h>

// Runs a window sprite's following of the pointer (WindowSprite::follow) on a thread of its own, with an X
// connection of its own: the thread sleeps to the next frame (60 a second), reads the pointer (asked a frame ahead,
// so that no frame waits for the server), asks where the picture goes and draws it there, the draw and the next
// question in one write; a frame that moves the window too moves it in the same write. The event loop of the main
// thread is not woken by any of it. Started and stopped on the main thread; the connection is opened there, at the
// first start, and used by the thread alone from then on.
class XcbSpriteFollower final
{
public:
    // Draws the picture at `at`, clearing `clear` (the last place), in window pixels, with requests on `xcb`, having
    // moved the window to `moveWindowTo` (on the screen) first when given.
    using Draw = std::function<void(
        xcb_connection_t *xcb, QPoint at, const QRect &clear, const std::optional<QPoint> &moveWindowTo)>;

    static constexpr int framesPerSecond = 60;
    // A pointer and a picture at rest for this many frames end the following.
    static constexpr int stillFrames = 15;

    XcbSpriteFollower();
    ~XcbSpriteFollower();

    XcbSpriteFollower(const XcbSpriteFollower &) = delete;
    XcbSpriteFollower &operator=(const XcbSpriteFollower &) = delete;

    // Follows from `drawn`, the picture's place now, in a window at `window`; false when already following or when
    // no connection opens.
    bool start(std::shared_ptr<WindowSprite::Follow> follow, QRect drawn, QPoint window, Draw draw,
        std::function<void()> stopped);
    // See WindowSprite::endFollow().
    std::optional<WindowSprite::Place> stop();
    bool isFollowing() const { return m_thread.joinable(); }

private:
    void run(std::shared_ptr<WindowSprite::Follow> follow, QRect drawn, QPoint window, Draw draw,
        std::function<void()> stopped);
    // Sleeps until `deadline` (CLOCK_MONOTONIC) unless a stop is asked for first, in one system call a frame (a
    // condition variable's wait takes two); false when a stop was asked for.
    bool sleepUntil(const struct timespec &deadline);

    XcbFrameConnection m_connection { XcbFrameConnection::Flush::byCaller };
    std::thread m_thread;
    // 1 once a stop is asked for; the thread sleeps on it.
    std::atomic<int> m_stopAsked { 0 };
    // Where the thread left the picture and its window; set as it ends.
    WindowSprite::Place m_place;
};
