#pragma once

#include "platform/linux/XcbServerFacts.h"

#include <QByteArray>
#include <QRect>
#include <QSize>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

// One X connection of the screen grabber, with what its server offers (asked once) and what the grabs keep on it
// between captures: the shared-memory segments the server writes pictures into, the pictures it scales the screen
// into, and the canvas the desktop is composed on. All of it goes with the connection. Used by one thread at a time.
class X11GrabConnection
{
public:
    // One System V segment, created on our side and attached to this connection.
    struct Segment {
        int id = -1;
        uint8_t *address = nullptr;
        size_t size = 0;
        xcb_shm_seg_t attached = 0;

        Segment(int segmentId, uint8_t *segmentAddress, size_t segmentSize);
        Segment(const Segment &) = delete;
        Segment &operator=(const Segment &) = delete;
        // The server's attachment ends with the connection; the pages go with our last detach.
        ~Segment();
    };

    // A pixmap of the root's depth with a picture of it, which the server draws a picture of one size into.
    struct Target {
        QSize size;
        int slot = 0;
        xcb_pixmap_t pixmap = XCB_NONE;
        xcb_render_picture_t picture = XCB_NONE;
    };

    // `displayName` as for XOpenDisplay; empty means $DISPLAY. Throws ScreenGrabError when the server cannot be
    // reached or its pixels cannot be read.
    explicit X11GrabConnection(const QByteArray &displayName);
    ~X11GrabConnection();
    X11GrabConnection(const X11GrabConnection &) = delete;
    X11GrabConnection &operator=(const X11GrabConnection &) = delete;

    xcb_connection_t *xcb() const { return m_xcb; }
    const XcbServerFacts &facts() const { return m_facts; }
    const xcb_screen_t *screen() const { return m_facts.screen; }
    xcb_window_t root() const { return m_facts.screen->root; }
    QRect rootRect() const;

    // Whether shared memory still serves: a segment the server could not attach (a remote server) turns it off.
    bool sharedMemory() const { return m_facts.shm && m_sharedMemoryWorks; }
    // A segment of at least `size` bytes that no image uses now; none when shared memory cannot be used here.
    std::shared_ptr<Segment> segment(size_t size);

    // The root window as a picture the server scales (bilinear, our windows' content included, as on the screen);
    // none when the server cannot scale. Set up on first use.
    xcb_render_picture_t rootPicture();
    // The `slot`th picture of `size` (two displays of one size each get one); kept for the next capture.
    const Target &target(const QSize &size, int slot = 0);
    // A picture at least `size` large that the desktop is composed on, filtered as the root is; one for the
    // connection, grown when a larger one is asked for.
    const Target &canvas(const QSize &size);

    // Asks whether a compositing manager paints the screen now (one may start or stop at any moment).
    xcb_get_selection_owner_cookie_t askForCompositor();
    bool compositorRuns(xcb_get_selection_owner_cookie_t asked);

    // Returns once the server has handled everything sent so far.
    void sync();
    // Drops events and errors of requests nobody waited for.
    void discardEvents();
    // Hands each DAMAGE report to `report` as it comes, until `done` holds, the connection fails or `limit` has
    // passed; other events are dropped.
    void watchDamage(std::chrono::milliseconds limit,
        const std::function<void(const xcb_damage_notify_event_t &)> &report, const std::function<bool()> &done);

private:
    Target makeTarget(const QSize &size, int slot, bool filtered);
    void freeTarget(const Target &target);

    xcb_connection_t *m_xcb = nullptr;
    XcbServerFacts m_facts;
    bool m_sharedMemoryWorks = true;
    std::vector<std::shared_ptr<Segment>> m_segments;
    std::vector<Target> m_targets;
    Target m_canvas;
    xcb_render_picture_t m_rootPicture = XCB_NONE;
    bool m_rootPictureAsked = false;
};
