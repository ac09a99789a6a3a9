#pragma once

#include "platform/linux/XcbKeptParts.h"
#include "platform/linux/XcbReply.h"

#include <QRect>
#include <QRegion>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

class X11GrabConnection;

// Takes our windows off the screen for a moment, where nothing keeps what lies beneath them (no compositing manager,
// or one whose windows cannot all be read), and puts them back. They are concealed rather than unmapped, so the
// window manager, focus and the toolkit's own state never notice: an empty SHAPE bounding region takes a window off
// an uncomposited screen, _NET_WM_WINDOW_OPACITY 0 out of a compositor's picture (compositors paint from the
// window's own pixmap and need not follow shape changes); a composited translucent window that names its painted
// part has only that part cleared to transparent pixels. Before a window goes, its own picture becomes its
// background on the server, so that the server paints it again the moment its shape is back, before its program
// hears of it. The repaint of what the windows covered is watched on the root window with the DAMAGE extension (the
// backgrounds the server paints at once do not count, but where the root itself shows); then,
// with every other client held off, what the screen shows there is kept, the windows are put back (the exact shape
// and opacity each had, unless someone else changed the opacity meanwhile) and the caller takes its pictures, all
// of one moment.
class XcbWindowConcealment
{
public:
    // One of our windows with what the server said of it.
    struct Window {
        xcb_window_t window = XCB_NONE;
        std::optional<QRect> paintedPart;
        XcbReply<xcb_shape_query_extents_reply_t> extents; // none without SHAPE
        XcbReply<xcb_get_geometry_reply_t> geometry;
        XcbReply<xcb_translate_coordinates_reply_t> position;
        XcbReply<xcb_get_property_reply_t> opacity;
        QRegion shown; // where it shows on the screen, root pixels
    };

    explicit XcbWindowConcealment(X11GrabConnection &connection);
    // Puts back whatever is still concealed, and frees what was kept.
    ~XcbWindowConcealment();
    XcbWindowConcealment(const XcbWindowConcealment &) = delete;
    XcbWindowConcealment &operator=(const XcbWindowConcealment &) = delete;

    static std::optional<uint32_t> opacityValue(const xcb_get_property_reply_t *reply);

    // Takes the windows off the screen until restore(). True when anything was concealed.
    bool conceal(const std::vector<Window> &own, bool compositing);
    // Blocks until what the concealed windows covered has been repainted, or `limit` has passed. False when the
    // server cannot report it.
    bool waitForRepaint(std::chrono::milliseconds limit);
    // Holds off every other client while it keeps what the screen shows beneath the concealed windows, puts the
    // windows back and calls `meanwhile`, whose requests then see the screen of that moment; lets go after.
    // Harmless when nothing is concealed.
    void restore(const std::function<void()> &meanwhile = {});

    // What the screen showed beneath our windows, kept by restore(), in root pixels.
    const std::vector<XcbKeptPart> &kept() const { return m_kept; }

private:
    struct Concealed {
        xcb_window_t window = XCB_NONE;
        bool wasShaped = false;
        uint8_t ordering = XCB_CLIP_ORDERING_UNSORTED;
        std::vector<xcb_rectangle_t> rectangles;
        std::optional<uint32_t> opacity; // none: the window had no opacity of its own
        // Only this part was cleared, its pixels kept in `picture`; the shape and opacity stay as they are.
        std::optional<QRect> part;
        // The window's own picture (its background while it is concealed), or the cleared part's pixels.
        xcb_pixmap_t picture = XCB_NONE;
        // Where the screen shows something else while it is concealed, root pixels.
        QRect covered;
    };

    bool clearPart(
        xcb_window_t window, const QRect &paintedPart, const xcb_get_geometry_reply_t &geometry, QPoint origin);
    QRegion overTheRootAlone(const std::vector<Window> &own);
    xcb_pixmap_t copyOf(xcb_window_t window, const QRect &rect, uint8_t depth);
    void copyBack(xcb_pixmap_t picture, xcb_window_t window, const QRect &rect);
    void keepWhatLiesBeneath();
    void putBack(const std::vector<std::optional<uint32_t>> &opacityNow);
    void startWatchingDamage();
    void stopWatchingDamage();

    X11GrabConnection &m_connection;
    std::vector<Concealed> m_concealed;
    // Where the screen shows something else once our windows are concealed, in root pixels, and where that is
    // painted already.
    QRegion m_uncovered;
    QRegion m_repainted;
    std::vector<XcbKeptPart> m_kept;
    xcb_damage_damage_t m_damage = 0;
};
