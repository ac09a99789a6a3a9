// What the screen grabber shows where our windows are, against real X servers. With a compositor it composes its
// pictures from the other windows while ours stay on the screen, and its pictures, at full size and scaled, are the
// pictures the screen gives without our windows: whatever the desktop shows there (its background, a wallpaper,
// opaque, translucent, faded and shaped windows, a window above ours, a window manager's frame round ours), wherever
// our window is (at the screen's corner, across two displays), whatever part of it our window names. Without a
// compositor our window stays on the screen too, while the pictures show what lies beneath it (another program's
// window, painted by the server from its background or by its program when told, alone or in a frame; the desktop's
// background colour or picture); on a server without Composite it is concealed until the screen beneath is kept, and
// is back on the screen the moment the grabber says so, before any program repaints it.

#include "platform/linux/X11ScreenGrabber.h"
#include "platform/linux/XcbReply.h"
#include "support/XvfbDesktop.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace {

constexpr uint32_t magenta = 0xffff00ff;

// Windows of a program of its own on an X server, each drawn once and kept by the server (or repainted by it from
// its background), as a desktop's other programs would show them.
class Program
{
public:
    explicit Program(const QByteArray &display = {})
        : m_xcb(xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr))
    {
        if (xcb_connection_has_error(m_xcb)) {
            return;
        }
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
        for (auto depths = xcb_screen_allowed_depths_iterator(m_screen); depths.rem > 0; xcb_depth_next(&depths)) {
            if (depths.data->depth == 32) {
                auto visuals = xcb_depth_visuals_iterator(depths.data);
                if (visuals.rem > 0) {
                    m_argbVisual = visuals.data->visual_id;
                }
            }
        }
        if (m_argbVisual != 0) {
            m_argbColormap = xcb_generate_id(m_xcb);
            xcb_create_colormap(m_xcb, XCB_COLORMAP_ALLOC_NONE, m_argbColormap, m_screen->root, m_argbVisual);
        }
    }
    ~Program()
    {
        if (m_rootPixmapSet) {
            xcb_delete_property(m_xcb, m_screen->root, atom("_XROOTPMAP_ID"));
        }
        sync();
        xcb_disconnect(m_xcb);
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool isConnected() const { return m_screen != nullptr && m_argbVisual != 0; }
    xcb_window_t root() const { return m_screen->root; }

    // A mapped window at `rect`: of 32-bit depth with an alpha channel (`colour` premultiplied) or of the root's,
    // with the server painting `colour` as its background, or, `backgroundNone`, keeping what was drawn into it.
    xcb_window_t window(
        const QRect &rect, uint32_t colour, bool argb, bool overrideRedirect = true, bool backgroundNone = false)
    {
        const xcb_window_t window = xcb_generate_id(m_xcb);
        std::vector<uint32_t> values;
        uint32_t mask = 0;
        if (backgroundNone) {
            mask |= XCB_CW_BACK_PIXMAP;
            values.push_back(XCB_BACK_PIXMAP_NONE);
        } else {
            mask |= XCB_CW_BACK_PIXEL;
            values.push_back(colour);
        }
        mask |= XCB_CW_BORDER_PIXEL;
        values.push_back(0);
        mask |= XCB_CW_OVERRIDE_REDIRECT;
        values.push_back(overrideRedirect ? 1 : 0);
        if (argb) {
            mask |= XCB_CW_COLORMAP;
            values.push_back(m_argbColormap);
        }
        xcb_create_window(m_xcb, argb ? 32 : XCB_COPY_FROM_PARENT, window, m_screen->root,
            static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
            static_cast<uint16_t>(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            argb ? m_argbVisual : m_screen->root_visual, mask, values.data());
        xcb_map_window(m_xcb, window);
        fill(window, QRect(QPoint(), rect.size()), colour);
        return window;
    }
    // Squares of 8 pixels in two colours, so that a picture put a pixel off shows.
    void checker(xcb_window_t window, const QRect &rect, uint32_t colour, uint32_t other)
    {
        fill(window, rect, colour);
        for (int y = rect.top(); y <= rect.bottom(); y += 8) {
            for (int x = rect.left() + (((y - rect.top()) / 8) % 2) * 8; x <= rect.right(); x += 16) {
                fill(window, QRect(x, y, 8, 8) & rect, other);
            }
        }
    }
    void fill(xcb_drawable_t drawable, const QRect &rect, uint32_t pixel)
    {
        const xcb_gcontext_t gc = xcb_generate_id(m_xcb);
        const uint32_t values[] = { pixel, 0 };
        xcb_create_gc(m_xcb, gc, drawable, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
        const xcb_rectangle_t r { static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
            static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()) };
        xcb_poly_fill_rectangle(m_xcb, drawable, gc, 1, &r);
        xcb_free_gc(m_xcb, gc);
    }
    void setOpacity(xcb_window_t window, uint32_t opacity)
    {
        xcb_change_property(
            m_xcb, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 32, 1, &opacity);
    }
    // The window's bounding shape, in window pixels.
    void setShape(xcb_window_t window, const QRegion &shape)
    {
        std::vector<xcb_rectangle_t> rectangles;
        for (const QRect &r : shape) {
            rectangles.push_back({ static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height()) });
        }
        xcb_shape_rectangles(m_xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
            static_cast<uint32_t>(rectangles.size()), rectangles.data());
    }
    // A wallpaper as desktops name it: a pixmap of the root's depth, tiled.
    void setWallpaper(uint32_t colour, uint32_t other)
    {
        const xcb_pixmap_t pixmap = xcb_generate_id(m_xcb);
        xcb_create_pixmap(m_xcb, m_screen->root_depth, pixmap, m_screen->root, 24, 24);
        fill(pixmap, QRect(0, 0, 24, 24), colour);
        fill(pixmap, QRect(0, 0, 12, 12), other);
        fill(pixmap, QRect(12, 12, 12, 12), other);
        xcb_change_property(
            m_xcb, XCB_PROP_MODE_REPLACE, m_screen->root, atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 32, 1, &pixmap);
        m_rootPixmapSet = true;
    }
    // The root window's own background, as a desktop sets it: a colour, or a picture of two colours tiled from the
    // root's corner (squares of 12 pixels, `other` in the first); the screen shows it at once.
    void setRootBackground(uint32_t colour, std::optional<uint32_t> other = std::nullopt)
    {
        if (other) {
            const xcb_pixmap_t pixmap = xcb_generate_id(m_xcb);
            xcb_create_pixmap(m_xcb, m_screen->root_depth, pixmap, m_screen->root, 24, 24);
            fill(pixmap, QRect(0, 0, 24, 24), colour);
            fill(pixmap, QRect(0, 0, 12, 12), *other);
            fill(pixmap, QRect(12, 12, 12, 12), *other);
            xcb_change_window_attributes(m_xcb, m_screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
            xcb_free_pixmap(m_xcb, pixmap);
        } else {
            xcb_change_window_attributes(m_xcb, m_screen->root, XCB_CW_BACK_PIXEL, &colour);
        }
        xcb_clear_area(m_xcb, 0, m_screen->root, 0, 0, 0, 0);
    }
    // The pointer at `point` of the screen, and the pointer's comings and goings over `window` heard from now on.
    void watchPointer(xcb_window_t window, QPoint point)
    {
        xcb_warp_pointer(m_xcb, XCB_NONE, m_screen->root, 0, 0, 0, 0, static_cast<int16_t>(point.x()),
            static_cast<int16_t>(point.y()));
        const uint32_t mask = XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
        xcb_change_window_attributes(m_xcb, window, XCB_CW_EVENT_MASK, &mask);
        sync();
        crossings();
    }
    // How often the pointer entered or left a window watched, since last asked.
    int crossings()
    {
        sync();
        int count = 0;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_xcb)) {
            const uint8_t type = event->response_type & 0x7f;
            count += type == XCB_ENTER_NOTIFY || type == XCB_LEAVE_NOTIFY ? 1 : 0;
            std::free(event);
        }
        return count;
    }
    void map(xcb_window_t window, bool mapped)
    {
        if (mapped) {
            xcb_map_window(m_xcb, window);
        } else {
            xcb_unmap_window(m_xcb, window);
        }
    }
    // A small window in the screen's top left corner: once the screen shows its colour, the compositor has painted
    // everything this program did before.
    bool shownAfterAll(uint32_t colour)
    {
        window(QRect(0, 0, 4, 4), colour, false);
        sync();
        return QTest::qWaitFor([&] { return (rootPixel(QPoint(1, 1)) & 0xffffff) == (colour & 0xffffff); }, 20000);
    }
    void sync()
    {
        XcbReply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
    }
    // What the screen shows at `point` now.
    uint32_t rootPixel(QPoint point)
    {
        XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(m_xcb,
            xcb_get_image(m_xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, static_cast<int16_t>(point.x()),
                static_cast<int16_t>(point.y()), 1, 1, ~0u),
            nullptr));
        return image ? *reinterpret_cast<const uint32_t *>(xcb_get_image_data(image.get())) & 0xffffff : 0;
    }
    // Where the window's inside lies on the screen.
    QRect rootRect(xcb_window_t window)
    {
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_xcb, xcb_get_geometry(m_xcb, window), nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            m_xcb, xcb_translate_coordinates(m_xcb, window, m_screen->root, 0, 0), nullptr));
        return geometry && origin ? QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height) : QRect();
    }

private:
    xcb_atom_t atom(const char *name)
    {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_xcb, xcb_intern_atom(m_xcb, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    xcb_connection_t *m_xcb;
    const xcb_screen_t *m_screen = nullptr;
    xcb_visualid_t m_argbVisual = 0;
    xcb_colormap_t m_argbColormap = 0;
    bool m_rootPixmapSet = false;
};

// A program whose window has no background (as toolkits make them): the server keeps nothing of it, and the program
// paints what the server tells it is exposed, from a thread of its own, as a program running beside ours would. In a
// frame of another program's, `framed`, whose background the server paints.
class PaintingProgram
{
public:
    PaintingProgram(const QByteArray &display, const QRect &rect, uint32_t colour, bool framed)
        : m_xcb(xcb_connect(display.constData(), nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
        xcb_window_t parent = screen->root;
        QRect inside = rect;
        if (framed) {
            parent = xcb_generate_id(m_xcb);
            const uint32_t frame[] = { 0xff605040, 1 };
            xcb_create_window(m_xcb, XCB_COPY_FROM_PARENT, parent, screen->root, static_cast<int16_t>(rect.x() - 10),
                static_cast<int16_t>(rect.y() - 24), static_cast<uint16_t>(rect.width() + 20),
                static_cast<uint16_t>(rect.height() + 34), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, frame);
            inside.moveTo(10, 24);
        }
        m_window = xcb_generate_id(m_xcb);
        const uint32_t values[] = { XCB_BACK_PIXMAP_NONE, 1, XCB_EVENT_MASK_EXPOSURE };
        xcb_create_window(m_xcb, XCB_COPY_FROM_PARENT, m_window, parent, static_cast<int16_t>(inside.x()),
            static_cast<int16_t>(inside.y()), static_cast<uint16_t>(inside.width()),
            static_cast<uint16_t>(inside.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        m_gc = xcb_generate_id(m_xcb);
        const uint32_t gc[] = { colour, 0 };
        xcb_create_gc(m_xcb, m_gc, m_window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gc);
        xcb_map_window(m_xcb, m_window);
        if (parent != screen->root) {
            xcb_map_window(m_xcb, parent);
        }
        xcb_flush(m_xcb);
        m_painter = std::thread([this] { paintWhenExposed(); });
    }
    ~PaintingProgram()
    {
        xcb_client_message_event_t stop {};
        stop.response_type = XCB_CLIENT_MESSAGE;
        stop.format = 32;
        stop.window = m_window;
        xcb_send_event(m_xcb, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&stop));
        xcb_flush(m_xcb);
        m_painter.join();
        xcb_disconnect(m_xcb);
    }
    PaintingProgram(const PaintingProgram &) = delete;
    PaintingProgram &operator=(const PaintingProgram &) = delete;

    xcb_window_t window() const { return m_window; }

private:
    void paintWhenExposed()
    {
        while (xcb_generic_event_t *event = xcb_wait_for_event(m_xcb)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_EXPOSE) {
                const auto *exposed = reinterpret_cast<const xcb_expose_event_t *>(event);
                const xcb_rectangle_t r { static_cast<int16_t>(exposed->x), static_cast<int16_t>(exposed->y),
                    exposed->width, exposed->height };
                xcb_poly_fill_rectangle(m_xcb, m_window, m_gc, 1, &r);
                xcb_flush(m_xcb);
            }
            std::free(event);
            if (type == XCB_CLIENT_MESSAGE) {
                return;
            }
        }
    }

    xcb_connection_t *m_xcb;
    xcb_window_t m_window = XCB_NONE;
    xcb_gcontext_t m_gc = 0;
    std::thread m_painter;
};

bool isMagenta(uint32_t pixel)
{
    return (pixel & 0xffffff) == (magenta & 0xffffff);
}

// Where two pictures of the same size differ by more than rounding, within `area`; empty when they agree.
std::string difference(const QImage &a, const QImage &b, const QRect &area)
{
    if (a.size() != b.size()) {
        return "pictures of different sizes";
    }
    const QRect inside = area & a.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2
                || std::abs(qBlue(p) - qBlue(q)) > 2) {
                return QStringLiteral("at %1,%2: %3 where the screen without our window shows %4")
                    .arg(x)
                    .arg(y)
                    .arg(p & 0xffffff, 6, 16, QLatin1Char('0'))
                    .arg(q & 0xffffff, 6, 16, QLatin1Char('0'))
                    .toStdString();
            }
        }
    }
    return {};
}

// Grabs until two grabs in a row agree: the compositor has painted everything it was asked to.
QImage settledGrab(X11ScreenGrabber &grabber, const QRect &area)
{
    QImage last;
    QImage now = grabber.openSession()->grab(area).copy();
    (void)QTest::qWaitFor(
        [&] {
            last = now;
            now = grabber.openSession()->grab(area).copy();
            return now == last;
        },
        20000);
    return now;
}

// The window the window manager names active on the root window (_NET_ACTIVE_WINDOW), or none.
xcb_window_t activeWindow()
{
    xcb_connection_t *xcb = xcb_connect(nullptr, nullptr);
    static constexpr char name[] = "_NET_ACTIVE_WINDOW";
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, sizeof(name) - 1, name), nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
    XcbReply<xcb_get_property_reply_t> property(atom
            ? xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr)
            : nullptr);
    xcb_window_t active = XCB_WINDOW_NONE;
    if (property && xcb_get_property_value_length(property.get()) >= int(sizeof(xcb_window_t))) {
        active = *static_cast<const xcb_window_t *>(xcb_get_property_value(property.get()));
    }
    xcb_disconnect(xcb);
    return active;
}

// The displays a picture is taken of: the whole screen, or its halves side by side (scaled at an uneven factor).
std::vector<QRect> displaysOf(const QRect &screen, bool split)
{
    if (!split) {
        return { screen };
    }
    const int half = screen.width() / 2;
    return { QRect(0, 0, half, screen.height()), QRect(half, 0, screen.width() - half, screen.height()) };
}

QSize pictureSize(const QRect &display)
{
    // A turn's size: the longer side 1280 pixels.
    return display.width() >= display.height() ? QSize(1280, int(1280.0 * display.height() / display.width()))
                                               : QSize(int(1280.0 * display.width() / display.height()), 1280);
}

QRect scaledInto(const QRect &rect, const QRect &display, const QSize &size)
{
    const double sx = double(size.width()) / display.width();
    const double sy = double(size.height()) / display.height();
    return QRectF((rect.x() - display.x()) * sx, (rect.y() - display.y()) * sy, rect.width() * sx, rect.height() * sy)
        .toAlignedRect();
}

} // namespace

TEST(X11ScreenGrabberBeneathXvfb, WithACompositorThePicturesAreTheScreensWithoutOurWindow)
{
    if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (!XvfbDesktop::compositorRuns()) {
        GTEST_SKIP() << "needs a compositing manager";
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Our window: an overlay of 32-bit depth, transparent but for the square it paints and names.
    static constexpr QSize ownSize(200, 160);
    static constexpr QRect painted(60, 40, 80, 80);
    static constexpr QPoint middle(520, 300);

    struct Setting {
        const char *what;
        std::function<void(Program &, const QRect &)> desktop; // given where our window will be
        QPoint ownAt = middle;
        bool split = false;
        QRect named = painted; // what our window says it paints
        bool concealed = false;
    };
    const Setting settings[] = {
        { "the desktop's background alone",
            [](Program &, const QRect &) {
            } },
        { "a wallpaper",
            [](Program &p, const QRect &) {
                p.setWallpaper(0xff2060a0, 0xffe0c040);
            } },
        { "an opaque window beneath",
            [](Program &p, const QRect &own) {
                const QRect rect = own.adjusted(-50, -30, 40, 20);
                p.checker(p.window(rect, 0xff30a050, false), QRect(QPoint(), rect.size()), 0xff30a050, 0xff103060);
            } },
        { "a translucent window over an opaque one",
            [](Program &p, const QRect &own) {
                const QRect below = own.adjusted(-50, -30, 40, 20);
                p.checker(p.window(below, 0xffc03020, false), QRect(QPoint(), below.size()), 0xffc03020, 0xff204080);
                p.window(own.adjusted(30, -20, 60, -40), 0x80006040, true); // half transparent, premultiplied
            } },
        { "a faded window (window opacity) over an opaque one",
            [](Program &p, const QRect &own) {
                const QRect below = own.adjusted(-50, -30, 40, 20);
                p.checker(p.window(below, 0xffc0c0c0, false), QRect(QPoint(), below.size()), 0xffc0c0c0, 0xff202020);
                const xcb_window_t faded = p.window(own.adjusted(-20, 50, 20, 10), 0xff0040c0, false);
                p.setOpacity(faded, 0x60000000);
            } },
        { "a shaped window with a hole under our square",
            [](Program &p, const QRect &own) {
                const QRect rect = own.adjusted(-40, -40, 40, 40);
                const xcb_window_t shaped = p.window(rect, 0xff8040c0, false);
                p.checker(shaped, QRect(QPoint(), rect.size()), 0xff8040c0, 0xff40c080);
                p.setShape(shaped, QRegion(QRect(QPoint(), rect.size())) - QRegion(QRect(120, 90, 50, 60)));
            } },
        { "at the screen's bottom right corner", [](Program &, const QRect &) {},
            QPoint(screen.width() - 140, screen.height() - 120) },
        { "across two displays, each scaled unevenly",
            [](Program &p, const QRect &own) {
                const QRect rect = own.adjusted(-30, -30, 30, 30);
                p.checker(p.window(rect, 0xff30a050, false), QRect(QPoint(), rect.size()), 0xff30a050, 0xff103060);
            },
            QPoint(screen.width() / 2 - 100, 300), true },
        { "a window that names less than it paints, left out whole", [](Program &, const QRect &) {}, middle, false,
            painted.adjusted(10, 10, -10, -10) },
    };
    uint32_t sentinel = 0xff102030;
    for (const Setting &setting : settings) {
        SCOPED_TRACE(setting.what);
        Program desktop;
        Program ours;
        ASSERT_TRUE(desktop.isConnected() && ours.isConnected());
        const QRect ownRect(setting.ownAt, ownSize);
        setting.desktop(desktop, ownRect);
        sentinel += 0x000a0a0a;
        ASSERT_TRUE(desktop.shownAfterAll(sentinel));
        X11ScreenGrabber grabber;
        const std::vector<QRect> displays = displaysOf(screen, setting.split);
        const QRect around
            = QRect(setting.ownAt + painted.topLeft(), painted.size()).adjusted(-24, -24, 24, 24) & screen;
        const QPoint centre = setting.ownAt + painted.center();

        // The screen without our window, as the compositor shows it.
        const QImage without = settledGrab(grabber, screen);
        std::vector<QImage> withoutScaled;
        withoutScaled.reserve(displays.size());
        for (const QRect &display : displays) {
            withoutScaled.push_back(grabber.openSession()->grabScaled(display, pictureSize(display)).copy());
        }

        // Our window on the screen, and the pictures taken with it left out.
        const xcb_window_t own = ours.window(ownRect, 0, true);
        ours.fill(own, painted, magenta);
        ours.sync();
        ASSERT_TRUE(QTest::qWaitFor([&] { return isMagenta(desktop.rootPixel(centre)); }, 20000));
        (void)settledGrab(grabber, around);
        auto session = grabber.openSession();
        EXPECT_EQ(session->leaveOutWindows({ { own, setting.named } }, {}), setting.concealed);
        if (setting.concealed) {
            session->waitForRepaint(std::chrono::milliseconds(20000), std::chrono::milliseconds(20000));
            session->restoreWindows();
            const QImage picture = session->grab(screen);
            EXPECT_FALSE(isMagenta(picture.pixel(setting.ownAt + setting.named.center()))) << "our window shows";
        } else {
            const QImage picture = session->grab(screen);
            const std::string fault = difference(picture, without, around);
            EXPECT_TRUE(fault.empty()) << "at full size, " << fault;
            for (size_t i = 0; i < displays.size(); ++i) {
                const QSize size = pictureSize(displays[i]);
                const QImage scaled = session->grabScaled(displays[i], size);
                const QRect scaledAround = scaledInto(around, displays[i], size).adjusted(-2, -2, 2, 2);
                const std::string scaledFault = difference(scaled, withoutScaled[i], scaledAround);
                EXPECT_TRUE(scaledFault.empty()) << "display " << i << " scaled, " << scaledFault;
            }
        }
        session.reset();
        // Our window shows as it did.
        EXPECT_TRUE(QTest::qWaitFor([&] { return isMagenta(desktop.rootPixel(centre)); }, 20000));
    }
}

TEST(X11ScreenGrabberBeneathXvfb, WithACompositorAWindowInAWindowManagersFrameIsCutOutOfIt)
{
    if (const std::string why = XvfbDesktop::missing({ "openbox" }); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (!XvfbDesktop::compositorRuns()) {
        GTEST_SKIP() << "needs a compositing manager";
    }
    XvfbDesktop::WindowManager manager;
    ASSERT_TRUE(manager.isRunning());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Program desktop;
    Program ours;
    ASSERT_TRUE(desktop.isConnected() && ours.isConnected());
    ASSERT_TRUE(desktop.shownAfterAll(0xff405060));
    X11ScreenGrabber grabber;
    const QImage without = settledGrab(grabber, screen);

    // A plain window of ours, managed: the window manager puts it in a frame of its own, with a title bar.
    const xcb_window_t own = ours.window(QRect(400, 300, 200, 150), magenta, false, false);
    ours.sync();
    QRect inside;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Asked again until the window manager, maybe still starting, has mapped it.
            ours.map(own, true);
            ours.sync();
            inside = ours.rootRect(own);
            return !inside.isEmpty() && isMagenta(desktop.rootPixel(inside.center()));
        },
        20000))
        << "our window at " << inside.x() << "," << inside.y() << " " << inside.width() << "x" << inside.height()
        << " shows " << std::hex << desktop.rootPixel(inside.center());
    // The window manager draws the frame again as it gives the new window the focus, which on a busy machine can
    // be well after the window shows: the title bar is compared once that has happened.
    (void)QTest::qWaitFor([&] { return activeWindow() == own; }, 20000);
    (void)settledGrab(grabber, inside.adjusted(-40, -40, 40, 40) & screen);
    const QImage withFrame = grabber.openSession()->grab(screen).copy();
    auto session = grabber.openSession();
    EXPECT_FALSE(session->leaveOutWindows({ { own, std::nullopt } }, {}));
    const QImage picture = session->grab(screen);
    // Inside, the desktop beneath; above it, the frame's title bar as the screen shows it.
    const std::string fault = difference(picture, without, inside);
    EXPECT_TRUE(fault.empty()) << fault;
    const QRect titleBar(inside.left(), inside.top() - 16, inside.width(), 12);
    ASSERT_FALSE(difference(withFrame, without, titleBar).empty()) << "no frame round our window";
    // The frame is the window manager's, which may draw it again at any moment (on a busy machine, the focus given
    // late): the picture shows it as the screen did just before or just after.
    session.reset();
    const QImage afterwards = grabber.openSession()->grab(screen).copy();
    const std::string frameFault = difference(picture, withFrame, titleBar);
    const std::string frameFaultAfterwards = difference(picture, afterwards, titleBar);
    EXPECT_TRUE(frameFault.empty() || frameFaultAfterwards.empty())
        << "above our window, " << frameFault << "; and against the screen afterwards, " << frameFaultAfterwards;
}

TEST(X11ScreenGrabberBeneathXvfb, WithoutACompositorOurWindowStaysOnTheScreenWhileThePicturesShowWhatLiesBeneath)
{
    if (const std::string why = XvfbDesktop::missing({ "Xvfb" }); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const QRect screen(0, 0, 640, 480);
    const uint32_t green = 0xff30a050;
    const uint32_t teal = 0xff208090;
    const uint32_t sand = 0xffc0a060;
    enum class Beneath { window, paintedWindow, framedPaintedWindow, unpaintedWindow, rootColour, rootPicture };
    const struct {
        const char *what;
        Beneath beneath;
        bool composite; // the server offers Composite
    } cases[] = {
        { "another program's window, which the server paints from its background", Beneath::window, true },
        { "another program's window without a background, which its program paints when told", Beneath::paintedWindow,
            true },
        { "the same in a frame whose background the server paints", Beneath::framedPaintedWindow, true },
        { "another program's window without a background, whose program does not paint in time: grey, not ours",
            Beneath::unpaintedWindow, true },
        { "the desktop's background colour", Beneath::rootColour, true },
        { "the desktop's background picture, tiled from the screen's corner", Beneath::rootPicture, true },
        { "another program's window, on a server without Composite: ours concealed for a moment", Beneath::window,
            false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const XvfbDesktop::PrivateDesktop server({}, screen.size(),
            c.composite ? QStringList() : QStringList { QStringLiteral("-extension"), QStringLiteral("Composite") });
        ASSERT_FALSE(server.display().isEmpty());
        Program desktop(server.display());
        Program ours(server.display());
        // What the screen shows at a point without our window.
        std::function<uint32_t(QPoint)> expected = [&](QPoint) {
            return green;
        };
        xcb_window_t other = XCB_NONE;
        std::unique_ptr<PaintingProgram> painting;
        if (c.beneath == Beneath::window) {
            other = desktop.window(QRect(100, 100, 300, 250), green, false);
        } else if (c.beneath == Beneath::paintedWindow || c.beneath == Beneath::framedPaintedWindow) {
            painting = std::make_unique<PaintingProgram>(
                server.display(), QRect(100, 100, 300, 250), green, c.beneath == Beneath::framedPaintedWindow);
            other = painting->window();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return desktop.rootPixel(QPoint(240, 200)) == (green & 0xffffff); }, 20000));
        } else if (c.beneath == Beneath::unpaintedWindow) {
            other = desktop.window(QRect(100, 100, 300, 250), green, false, true, true);
            expected = [&](QPoint) {
                return 0xff808080;
            };
        } else if (c.beneath == Beneath::rootColour) {
            desktop.setRootBackground(teal);
            expected = [&](QPoint) {
                return teal;
            };
        } else {
            desktop.setRootBackground(teal, sand);
            expected = [&](QPoint at) {
                return (at.x() % 24 < 12) == (at.y() % 24 < 12) ? sand : teal;
            };
        }
        desktop.sync();
        // Over it ours, shaped to the square it paints, whose pixels only it could paint again (nobody here answers
        // its exposures).
        const QRect square(220, 180, 40, 40);
        const xcb_window_t own = ours.window(QRect(200, 160, 100, 100), 0, false, true, true);
        ours.setShape(own, QRegion(square.translated(-200, -160)));
        ours.fill(own, square.translated(-200, -160), magenta);
        ours.sync();
        ASSERT_TRUE(QTest::qWaitFor([&] { return isMagenta(desktop.rootPixel(square.center())); }, 20000));

        // The pointer just beside ours, over the other program's window: nothing of the capture lies between them.
        if (other != XCB_NONE) {
            desktop.watchPointer(other, square.topLeft() - QPoint(6, 6));
        }

        X11ScreenGrabber grabber(server.display());
        auto session = grabber.openSession();
        ASSERT_TRUE(session->leaveOutWindows(
            { { own, std::nullopt } }, { { screen, screen.size() }, { screen, QSize(320, 240) } }));
        // With Composite the screen never changes: what lies beneath is repainted where no one sees it.
        if (c.composite) {
            EXPECT_TRUE(isMagenta(desktop.rootPixel(square.center())));
        }
        EXPECT_TRUE(session->waitForRepaint(std::chrono::milliseconds(500), std::chrono::milliseconds(500)));
        if (c.composite) {
            EXPECT_TRUE(isMagenta(desktop.rootPixel(square.center())));
        }
        session->restoreWindows();
        // Back at once, where it was concealed: the grabber put its pixels back with its shape.
        EXPECT_TRUE(isMagenta(desktop.rootPixel(square.center())));
        EXPECT_TRUE(isMagenta(desktop.rootPixel(square.topLeft())));

        // The pictures show what lies beneath there, at full size (each square of a tiled picture in its place) and
        // scaled.
        const QImage picture = session->grab(screen);
        for (const QPoint &at : { square.center(), square.topLeft(), square.topLeft() + QPoint(13, 1),
                 square.bottomRight(), square.bottomRight() - QPoint(12, 0) }) {
            EXPECT_EQ(picture.pixel(at) & 0xffffff, expected(at) & 0xffffff) << "at " << at.x() << "," << at.y();
        }
        if (c.beneath != Beneath::rootPicture) {
            const QImage scaled = session->grabScaled(screen, QSize(320, 240));
            EXPECT_EQ(scaled.pixel(square.center() / 2) & 0xffffff, expected({}) & 0xffffff);
            EXPECT_EQ(scaled.pixel(square.topLeft() / 2) & 0xffffff, expected({}) & 0xffffff);
        }
        session.reset();
        EXPECT_TRUE(isMagenta(desktop.rootPixel(square.center())));
        EXPECT_EQ(desktop.crossings(), 0) << "the pointer left the other program's window or came back";
    }
}
