#include "platform/linux/XcbOffscreenBeneath.h"

#include "platform/linux/X11GrabConnection.h"
#include "platform/linux/XcbRectangles.h"
#include "platform/linux/XcbReply.h"
#include "platform/linux/XcbServerHold.h"

#include <algorithm>
#include <xcb/composite.h>
#include <xcb/shape.h>

namespace {

// Set in a DAMAGE report's level when more reports of the same change follow.
constexpr uint8_t moreReports = 0x80;
// Opaque mid grey, at 24 bits a pixel and at 32.
constexpr uint32_t neutralGrey = 0xff808080;

} // namespace

XcbOffscreenBeneath::XcbOffscreenBeneath(X11GrabConnection &connection, std::unique_ptr<XcbBackdrop> backdrop)
    : m_connection(connection)
    , m_backdrop(std::move(backdrop))
{
}

std::unique_ptr<XcbOffscreenBeneath> XcbOffscreenBeneath::start(
    X11GrabConnection &connection, const std::vector<XcbBackdrop::LeftOut> &leftOut)
{
    const XcbServerFacts &facts = connection.facts();
    if (!facts.composite || !facts.damage || !facts.shape || !facts.renderScales || facts.rootFormat == XCB_NONE) {
        return nullptr;
    }
    std::vector<QRect> places;
    for (const XcbBackdrop::LeftOut &window : leftOut) {
        if (!window.shown.isEmpty()) {
            places.push_back(window.shown.boundingRect());
        }
    }
    const std::vector<QRect> areas = keptAreas(places, connection.rootRect());
    if (areas.empty()) {
        return nullptr;
    }
    QRegion within;
    for (const QRect &area : areas) {
        within += area;
    }
    std::unique_ptr<XcbBackdrop> backdrop = XcbBackdrop::listUncomposited(connection.xcb(), facts, leftOut, within);
    if (!backdrop) {
        return nullptr;
    }
    std::unique_ptr<XcbOffscreenBeneath> beneath(new XcbOffscreenBeneath(connection, std::move(backdrop)));
    if (!beneath->redirect(areas)) {
        return nullptr;
    }
    return beneath;
}

// One round: the windows beneath redirected, each watched where only its program can paint what ours cover (the
// server copies what the screen showed into a window's new pixels, ours included there, and paints its background
// before anything is watched), and the root's background painted where it shows beneath.
bool XcbOffscreenBeneath::redirect(const std::vector<QRect> &areas)
{
    xcb_connection_t *const xcb = m_connection.xcb();
    const XcbServerFacts &facts = m_connection.facts();
    m_connection.discardEvents();
    std::vector<xcb_void_cookie_t> redirected;
    {
        // No program paints between its window's redirection and the watch on it.
        const XcbServerHold hold(xcb);
        for (const XcbBackdrop::Beneath &window : m_backdrop->beneathOurs()) {
            redirected.push_back(
                xcb_composite_redirect_window_checked(xcb, window.window, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
            Redirected entry { window.window, 0, window.origin, window.underOurs };
            if (!entry.unpainted.isEmpty()) {
                coverOurPixels(entry);
                entry.damage = xcb_generate_id(xcb);
                xcb_damage_create(xcb, entry.damage, window.window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
            }
            m_redirected.push_back(entry);
        }
    }
    std::vector<xcb_void_cookie_t> kept;
    for (const QRect &area : areas) {
        Background background { area, xcb_generate_id(xcb), xcb_generate_id(xcb), xcb_generate_id(xcb) };
        // Never on the screen, and the pointer passes through it: no program beneath hears of it.
        const uint32_t values[] = { XCB_BACK_PIXMAP_PARENT_RELATIVE, 1 };
        xcb_create_window(xcb, facts.screen->root_depth, background.window, facts.screen->root,
            static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
            static_cast<uint16_t>(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, facts.screen->root_visual,
            XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        kept.push_back(xcb_composite_redirect_window_checked(xcb, background.window, XCB_COMPOSITE_REDIRECT_MANUAL));
        xcb_shape_rectangles(
            xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, background.window, 0, 0, 0, nullptr);
        xcb_map_window(xcb, background.window);
        kept.push_back(xcb_composite_name_window_pixmap_checked(xcb, background.window, background.pixmap));
        xcb_render_create_picture(xcb, background.picture, background.pixmap, facts.rootFormat, 0, nullptr);
        m_backgrounds.push_back(background);
    }
    m_connection.sync();
    for (size_t i = 0; i < redirected.size(); ++i) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(xcb, redirected[i]));
        if (error) {
            // Gone since it was listed: nothing of it shows.
            m_redirected[i].window = XCB_NONE;
            m_redirected[i].unpainted = QRegion();
        }
    }
    bool backgroundKept = true;
    for (const xcb_void_cookie_t cookie : kept) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(xcb, cookie));
        backgroundKept = backgroundKept && !error;
    }
    return backgroundKept;
}

// A window without a background of its own (as toolkits make them) is given what the screen showed, ours included,
// as its new pixels, and keeps them until its program paints. Where ours lie, that is painted over with a neutral grey
// off the screen, inside the window's children too, so that a program that does not paint in time leaves grey in the
// pictures rather than our windows. A window of ours is then put there for a moment and taken away again, which lays
// that part of the window and its children bare: the server paints their backgrounds there again where they have one
// (their programs may count on that) and tells their programs to paint it. It never shows: our windows cover that
// part, and the window is redirected; the pointer passes through it.
void XcbOffscreenBeneath::coverOurPixels(const Redirected &window)
{
    xcb_connection_t *const xcb = m_connection.xcb();
    const QRegion ours = window.unpainted.translated(-window.origin);
    const QRect bounds = ours.boundingRect();
    std::vector<xcb_rectangle_t> rectangles = xcbRectangles(ours);
    const xcb_gcontext_t gc = xcb_generate_id(xcb);
    const uint32_t gcValues[] = { neutralGrey, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0 };
    xcb_create_gc(
        xcb, gc, window.window, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    xcb_poly_fill_rectangle(xcb, window.window, gc, static_cast<uint32_t>(rectangles.size()), rectangles.data());
    xcb_free_gc(xcb, gc);

    const xcb_window_t bare = xcb_generate_id(xcb);
    const uint32_t values[] = { XCB_BACK_PIXMAP_NONE, 1 };
    xcb_create_window(xcb, XCB_COPY_FROM_PARENT, bare, window.window, static_cast<int16_t>(bounds.x()),
        static_cast<int16_t>(bounds.y()), static_cast<uint16_t>(bounds.width()), static_cast<uint16_t>(bounds.height()),
        0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    rectangles = xcbRectangles(ours.translated(-bounds.topLeft()));
    xcb_shape_rectangles(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, bare, 0, 0,
        static_cast<uint32_t>(rectangles.size()), rectangles.data());
    xcb_shape_rectangles(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, bare, 0, 0, 0, nullptr);
    xcb_map_window(xcb, bare);
    xcb_destroy_window(xcb, bare);
}

XcbOffscreenBeneath::~XcbOffscreenBeneath()
{
    xcb_connection_t *const xcb = m_connection.xcb();
    stopWatchingDamage();
    freeKeptParts(xcb, m_kept);
    m_backdrop.reset();
    for (const Redirected &window : m_redirected) {
        if (window.window != XCB_NONE) {
            xcb_composite_unredirect_window(xcb, window.window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        }
    }
    for (const Background &background : m_backgrounds) {
        xcb_render_free_picture(xcb, background.picture);
        xcb_free_pixmap(xcb, background.pixmap);
        xcb_destroy_window(xcb, background.window);
    }
    xcb_flush(xcb);
}

void XcbOffscreenBeneath::stopWatchingDamage()
{
    for (Redirected &window : m_redirected) {
        if (window.damage != 0) {
            xcb_damage_destroy(m_connection.xcb(), window.damage);
            window.damage = 0;
        }
    }
}

void XcbOffscreenBeneath::waitForRepaint(std::chrono::milliseconds limit)
{
    m_connection.watchDamage(
        limit,
        [&](const xcb_damage_notify_event_t &notify) {
            for (Redirected &window : m_redirected) {
                if (window.damage != notify.damage) {
                    continue;
                }
                if (!window.reportedAtStart) {
                    // The server reports the whole window once as the watch starts, in one run of reports.
                    window.reportedAtStart = (notify.level & moreReports) == 0;
                } else {
                    window.unpainted -= QRect(notify.area.x, notify.area.y, notify.area.width, notify.area.height)
                                            .translated(window.origin);
                }
            }
        },
        [&] {
            return std::all_of(m_redirected.begin(), m_redirected.end(),
                [](const Redirected &window) { return window.unpainted.isEmpty(); });
        });
    stopWatchingDamage();
    xcb_flush(m_connection.xcb());
}

void XcbOffscreenBeneath::keep(const std::function<void()> &meanwhile)
{
    xcb_connection_t *const xcb = m_connection.xcb();
    {
        const XcbServerHold hold(xcb);
        // Named now, so that each window's pixels are those of this moment (a window resized meanwhile has new ones).
        // Every window listed is redirected, so each still on the screen can be read; one gone since shows nothing.
        (void)m_backdrop->name();
        std::vector<std::pair<QRect, xcb_render_picture_t>> background;
        background.reserve(m_backgrounds.size());
        for (const Background &part : m_backgrounds) {
            background.emplace_back(part.area, part.picture);
        }
        m_backdrop->setBackground(std::move(background));
        for (const Background &kept : m_backgrounds) {
            const XcbKeptPart part = makeKeptPart(xcb, m_connection.facts(), kept.area);
            m_backdrop->paint(part.picture, kept.area);
            m_kept.push_back(part);
        }
        if (meanwhile) {
            meanwhile();
        }
    }
    m_connection.sync();
}
