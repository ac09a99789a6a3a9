#pragma once

#include "platform/linux/XcbBackdrop.h"
#include "platform/linux/XcbKeptParts.h"

#include <QRegion>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>

class X11GrabConnection;

// What lies beneath our windows on a desktop without a compositing manager, repainted off the screen while our windows
// stay on it untouched. The other programs' top-level windows there are redirected for the moment (Composite,
// automatically: the server goes on painting them on the screen itself, now from pixels each holds of its own), and
// the server asks their programs to paint what ours cover into those pixels; where the root shows, its background is
// painted into windows of ours that never show (redirected by hand, their background their parent's). Once the
// programs have repainted, what lies beneath is painted from those pixels (XcbBackdrop) while every other client is
// held off, and the caller takes its pictures in the same moment. What a program draws straight onto the root window,
// rather than as its background, is not seen beneath our windows.
class XcbOffscreenBeneath
{
public:
    // Has what lies beneath `leftOut` (our windows and where they show) repainted off the screen. None when the server
    // lacks Composite, DAMAGE or RENDER, or refuses a window.
    static std::unique_ptr<XcbOffscreenBeneath> start(
        X11GrabConnection &connection, const std::vector<XcbBackdrop::LeftOut> &leftOut);
    // The other programs' windows drawn straight on the screen again, as before; what was kept freed.
    ~XcbOffscreenBeneath();
    XcbOffscreenBeneath(const XcbOffscreenBeneath &) = delete;
    XcbOffscreenBeneath &operator=(const XcbOffscreenBeneath &) = delete;

    // Blocks until the programs beneath have repainted what our windows cover, or `limit` has passed.
    void waitForRepaint(std::chrono::milliseconds limit);
    // Holds off every other client while it keeps what lies beneath our windows and calls `meanwhile`, whose requests
    // then see the screen of that moment; lets go after.
    void keep(const std::function<void()> &meanwhile);

    // What lies beneath our windows, kept by keep(), in root pixels.
    const std::vector<XcbKeptPart> &kept() const { return m_kept; }

private:
    struct Redirected {
        xcb_window_t window = XCB_NONE;
        xcb_damage_damage_t damage = 0;
        QPoint origin; // its inside corner, root pixels
        QRegion unpainted; // what only its program can paint, not yet painted; root pixels
        bool reportedAtStart = false; // the first reports, of the whole window, are in
    };
    // A window of ours that holds the root's background over `area` (one of the areas kept) and never shows.
    struct Background {
        QRect area;
        xcb_window_t window = XCB_NONE;
        xcb_pixmap_t pixmap = XCB_NONE;
        xcb_render_picture_t picture = XCB_NONE;
    };

    XcbOffscreenBeneath(X11GrabConnection &connection, std::unique_ptr<XcbBackdrop> backdrop);
    bool redirect(const std::vector<QRect> &areas);
    void coverOurPixels(const Redirected &window);
    void stopWatchingDamage();

    X11GrabConnection &m_connection;
    std::unique_ptr<XcbBackdrop> m_backdrop;
    std::vector<Redirected> m_redirected;
    std::vector<Background> m_backgrounds;
    std::vector<XcbKeptPart> m_kept;
};
