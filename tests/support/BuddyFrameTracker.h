#pragma once

#include <QRect>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

struct xcb_connection_t;

// Watches the screen round the buddy (on a neutral desktop), whichever process draws it, on a thread and an X
// connection of its own, so that what the watcher's own main thread does never spaces its looks out. It looks after
// every change the X server reports in the watched area (DAMAGE on the root window: each frame a compositor or a client
// puts there) and at least every `interval` besides, and keeps what each look saw. The area is a fixed part of the root
// window, or a window of the buddy's as the server has it at each look, together with where it was at the look before,
// where the buddy was seen last and where the screen changed since (the compositor may not have shown a move yet),
// within a bound.
class BuddyFrameTracker
{
public:
    using Clock = std::chrono::steady_clock;

    struct Look {
        Clock::time_point at; // when the look was asked for
        bool buddyShown = false;
        QRect buddy; // the bounds of the buddy's blue, root pixels

        // Changes the server reported in the area before this look; looks with the same number saw the same frame.
        quint64 frame = 0;
        // Of a look at a followed window that did not see the buddy on the screen: whether the window's own pixels
        // held it right then. A compositor shows a moving window some requests behind the server, and a look can
        // catch it between them; a window whose own pixels lack the buddy is a frame the buddy was taken out of.
        bool windowHeldIt = false;
    };

    explicit BuddyFrameTracker(std::chrono::milliseconds interval = std::chrono::milliseconds(4));
    ~BuddyFrameTracker();
    BuddyFrameTracker(const BuddyFrameTracker &) = delete;
    BuddyFrameTracker &operator=(const BuddyFrameTracker &) = delete;

    // Whether it can look at all (an X server with the DAMAGE extension and a 32-bit true-colour root).
    bool isAvailable() const { return m_available; }

    // Whether the looking thread asks the system to run it before ordinary threads (where it may): on a loaded
    // machine its looks then keep their pace. Before start(); whether it was granted once started.
    void setRealTimePriority(bool wanted) { m_realTimeWanted = wanted; }
    bool hasRealTimePriority() const { return m_realTime; }

    // Where to look from the next look on; any thread.
    void lookAt(const QRect &rootArea);
    void follow(quintptr window, const QRect &within);

    // Forgets the looks so far and looks until stop().
    void start();
    void stop();
    std::vector<Look> looks() const;

    // Of `looks`: the frames (distinct numbers) seen without the buddy, and the longest time between two looks.
    static int emptyFrames(const std::vector<Look> &looks);
    static double longestIntervalMs(const std::vector<Look> &looks);

private:
    void run();
    QRect watchedArea() const;
    QRect areaNow(const QRect &alsoThere);
    // The bounds of the buddy's blue in `area` of the root window, or of `drawable`.
    QRect buddyIn(const QRect &area, quint32 drawable = 0);
    bool windowHoldsBuddy();

    xcb_connection_t *m_xcb = nullptr;
    quint32 m_root = 0;
    QRect m_rootRect;
    quint32 m_damage = 0;
    quint8 m_damageEvent = 0;
    bool m_available = false;
    bool m_realTimeWanted = false;
    std::atomic<bool> m_realTime { false };
    const std::chrono::milliseconds m_interval;

    mutable std::mutex m_mutex;
    QRect m_area;
    quintptr m_window = 0;
    QRect m_within;
    QRect m_lastWindowArea;
    std::vector<Look> m_looks;

    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};
