#include "platform/linux/XRenderWindowSprites.h"

#include "platform/linux/XRenderFormats.h"
#include "platform/linux/XcbFrameConnection.h"
#include "platform/linux/XcbReply.h"
#include "platform/linux/XcbSpriteFollower.h"

#include <QHash>
#include <QSysInfo>

#include <xcb/render.h>

namespace {

// Larger pictures are painted by the toolkit (a sprite is a glyph, not a bubble or a video).
constexpr qint64 kMaxPictureBytes = 256 * 1024;

} // namespace

// The connection and what is known of the server's picture formats; opened once, at the first draw.
class XRenderWindowSprites::Server
{
public:
    explicit Server(std::shared_ptr<XcbFrameConnection> connection)
        : m_connection(std::move(connection))
    {
    }

    // False when the server cannot take these draws; asked again never.
    bool open()
    {
        if (m_opened) {
            return m_usable;
        }
        m_opened = true;
        // Only the toolkit's X11 windows can be drawn into so (offscreen or elsewhere, everything is painted).
        xcb_connection_t *xcb = m_connection->connection();
        if (xcb == nullptr || QSysInfo::ByteOrder != QSysInfo::LittleEndian
            || xcb_get_setup(xcb)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
            return false;
        }
        const xcb_query_extension_reply_t *render = xcb_get_extension_data(xcb, &xcb_render_id);
        if (render == nullptr || !render->present) {
            return false;
        }
        // The version must be agreed on before the extension may be used; composition and fills came with 0.1.
        XcbReply<xcb_render_query_version_reply_t> version(
            xcb_render_query_version_reply(xcb, xcb_render_query_version(xcb, 0, 11), nullptr));
        XcbReply<xcb_render_query_pict_formats_reply_t> formats(
            xcb_render_query_pict_formats_reply(xcb, xcb_render_query_pict_formats(xcb), nullptr));
        if (!version || !formats) {
            return false;
        }
        QHash<xcb_render_pictformat_t, bool> argb;
        for (auto each = xcb_render_query_pict_formats_formats_iterator(formats.get()); each.rem > 0;
             xcb_render_pictforminfo_next(&each)) {
            const xcb_render_pictforminfo_t &format = *each.data;
            const xcb_render_directformat_t &direct = format.direct;
            const bool isArgb = format.type == XCB_RENDER_PICT_TYPE_DIRECT && format.depth == 32
                && direct.alpha_shift == 24 && direct.alpha_mask == 0xff && direct.red_shift == 16
                && direct.red_mask == 0xff && direct.green_shift == 8 && direct.green_mask == 0xff
                && direct.blue_shift == 0 && direct.blue_mask == 0xff;
            argb.insert(format.id, isArgb);
            if (isArgb && m_argbFormat == XCB_NONE) {
                m_argbFormat = format.id;
            }
        }
        const QHash<xcb_visualid_t, xcb_render_pictformat_t> visuals = visualPictureFormats(formats.get());
        for (auto visual = visuals.cbegin(); visual != visuals.cend(); ++visual) {
            if (argb.value(visual.value())) {
                m_argbVisuals.insert(visual.key(), visual.value());
            }
        }
        m_usable = m_argbFormat != XCB_NONE && !m_argbVisuals.isEmpty();
        return m_usable;
    }

    xcb_connection_t *xcb() const { return m_connection->connection(); }
    // Sends the draw, and the frame's other requests with it.
    void flush() const { m_connection->flush(); }
    // Returns once the server has handled what was sent on this connection.
    bool sync() const { return m_connection->sync(); }
    xcb_render_pictformat_t argbFormat() const { return m_argbFormat; }

    // The picture format of `window`'s visual when it is a translucent one; none otherwise (or when the window
    // is gone).
    xcb_render_pictformat_t formatOf(xcb_window_t window) const
    {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(xcb(), xcb_get_window_attributes(xcb(), window), nullptr));
        return attributes ? m_argbVisuals.value(attributes->visual, XCB_NONE) : XCB_NONE;
    }

    // Errors of requests on windows that went away meanwhile (a window closing under a sprite) are of no interest;
    // they are dropped where they would pile up. Nothing else arrives on this connection: no events are selected.
    void dropQueuedEvents() const
    {
        while (const auto event = xcbReply(xcb_poll_for_queued_event(xcb()))) { }
    }

private:
    bool m_opened = false;
    bool m_usable = false;
    const std::shared_ptr<XcbFrameConnection> m_connection;
    xcb_render_pictformat_t m_argbFormat = XCB_NONE;
    QHash<xcb_visualid_t, xcb_render_pictformat_t> m_argbVisuals;
};

namespace {

// A pixmap of the server's with a picture on it.
struct ServerPicture {
    QSize size;
    xcb_pixmap_t pixmap = XCB_NONE;
    xcb_render_picture_t picture = XCB_NONE;

    void create(xcb_connection_t *xcb, xcb_drawable_t anyDrawable, xcb_render_pictformat_t format, QSize wanted)
    {
        free(xcb);
        size = wanted;
        pixmap = xcb_generate_id(xcb);
        xcb_create_pixmap(xcb, 32, pixmap, anyDrawable, uint16_t(size.width()), uint16_t(size.height()));
        picture = xcb_generate_id(xcb);
        xcb_render_create_picture(xcb, picture, pixmap, format, 0, nullptr);
    }
    void free(xcb_connection_t *xcb)
    {
        if (picture != XCB_NONE) {
            xcb_render_free_picture(xcb, picture);
            xcb_free_pixmap(xcb, pixmap);
        }
        *this = {};
    }
};

// Puts the picture (of `size`) at `at` in the window and clears the rest of `clear` (its last place) in one request:
// over the rectangle around both places, the picture is copied from as far outside its own edges as needed, and
// outside them a picture that does not repeat is transparent. A compositing manager picking up the window's change
// between a clear and a draw would show the buddy blinking; one request changes the window once.
void compose(xcb_connection_t *xcb, xcb_render_picture_t picture, QSize size, xcb_render_picture_t window, QPoint at,
    const QRect &clear)
{
    const QRect drawn(at, size);
    const QRect area = clear.isEmpty() ? drawn : (drawn | clear);
    const QPoint inPicture = area.topLeft() - at;
    xcb_render_composite(xcb, XCB_RENDER_PICT_OP_SRC, picture, XCB_NONE, window, int16_t(inPicture.x()),
        int16_t(inPicture.y()), 0, 0, int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()),
        uint16_t(area.height()));
}

// Moves `window` to `to` on the screen. Sent with the next draw into it, in one batch: the window's pixels move with
// it, so the picture's last place is where it was in the window, and the server carries out one client's batch before
// a compositing manager can ask for the window's new pixels, so the moved window shows with the picture at its new
// place only.
void moveWindow(xcb_connection_t *xcb, xcb_window_t window, QPoint to)
{
    const uint32_t position[] = { uint32_t(to.x()), uint32_t(to.y()) };
    xcb_configure_window(xcb, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
}

class XRenderWindowSprite final : public WindowSprite
{
public:
    explicit XRenderWindowSprite(std::shared_ptr<XRenderWindowSprites::Server> server)
        : m_server(std::move(server))
    {
    }

    ~XRenderWindowSprite() override
    {
        m_follower.stop();
        if (m_window == XCB_NONE) {
            return;
        }
        forgetWindow();
        m_server->flush();
    }

    bool draw(quintptr window, const QImage &picture, qint64 pictureKey, QPoint at, const QRect &clear) override
    {
        if (m_follower.isFollowing()) {
            endFollow();
        }
        if (picture.isNull() || picture.format() != QImage::Format_ARGB32_Premultiplied
            || picture.sizeInBytes() > kMaxPictureBytes || !m_server->open()) {
            return false;
        }
        xcb_connection_t *xcb = m_server->xcb();
        if (xcb_window_t(window) != m_window && !attach(xcb_window_t(window))) {
            return false;
        }
        if (pictureKey != m_pictureKey || picture.size() != m_sprite.size) {
            upload(picture);
            m_pictureKey = pictureKey;
        }
        compose(xcb, m_sprite.picture, m_sprite.size, m_windowPicture, at, clear);
        m_drawn = QRect(at, picture.size());
        m_server->flush();
        m_server->dropQueuedEvents();
        return true;
    }

    bool follow(std::shared_ptr<Follow> follow, QPoint window, std::function<void()> stopped) override
    {
        if (m_window == XCB_NONE || m_drawn.isEmpty() || m_follower.isFollowing()) {
            return false;
        }
        // The follower reads the pointer in the server's pixels.
        if (!XcbFrameConnection::pixelsArePoints()) {
            return false;
        }
        // The follower's draws use the pixmaps made here, and come after this connection's draws.
        if (!m_server->sync()) {
            return false;
        }
        const QSize size = m_sprite.size;
        auto draw = [picture = m_sprite.picture, size, window = m_window, windowPicture = m_windowPicture](
                        xcb_connection_t *xcb, QPoint at, const QRect &clear, const std::optional<QPoint> &moveTo) {
            if (moveTo) {
                moveWindow(xcb, window, *moveTo);
            }
            compose(xcb, picture, size, windowPicture, at, clear);
        };
        return m_follower.start(std::move(follow), m_drawn, window, std::move(draw), std::move(stopped));
    }

    std::optional<Place> endFollow() override
    {
        const std::optional<Place> place = m_follower.stop();
        if (place) {
            m_drawn.moveTopLeft(place->at);
        }
        return place;
    }

private:
    bool attach(xcb_window_t window)
    {
        xcb_connection_t *xcb = m_server->xcb();
        forgetWindow();
        const xcb_render_pictformat_t format = m_server->formatOf(window);
        m_server->dropQueuedEvents();
        if (format == XCB_NONE) {
            return false;
        }
        m_window = window;
        // Moved and resized at once (the buddy leaving the room its window has), the window keeps its pixels where
        // they are on the screen rather than at its top-left corner: until the toolkit draws it at its new place,
        // the picture stays where it was instead of jumping with the corner, or out of the window, and vanishing.
        const uint32_t gravity = XCB_GRAVITY_STATIC;
        xcb_change_window_attributes(xcb, window, XCB_CW_BIT_GRAVITY, &gravity);
        m_windowPicture = xcb_generate_id(xcb);
        xcb_render_create_picture(xcb, m_windowPicture, window, format, 0, nullptr);
        return true;
    }

    void forgetWindow()
    {
        if (m_window == XCB_NONE) {
            return;
        }
        xcb_connection_t *xcb = m_server->xcb();
        xcb_render_free_picture(xcb, m_windowPicture);
        m_sprite.free(xcb);
        m_window = XCB_NONE;
        m_windowPicture = XCB_NONE;
        m_pictureKey = -1;
        m_drawn = QRect();
    }

    void upload(const QImage &picture)
    {
        xcb_connection_t *xcb = m_server->xcb();
        if (picture.size() != m_sprite.size) {
            m_sprite.create(xcb, m_window, m_server->argbFormat(), picture.size());
        }
        // A depth-32 ZPixmap on a least-significant-byte-first server holds premultiplied ARGB words as the
        // image does, rows padded to 32 bits as the image's are.
        xcb_gcontext_t gc = xcb_generate_id(xcb);
        xcb_create_gc(xcb, gc, m_sprite.pixmap, 0, nullptr);
        xcb_put_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, m_sprite.pixmap, gc, uint16_t(picture.width()),
            uint16_t(picture.height()), 0, 0, 0, 32, uint32_t(picture.sizeInBytes()), picture.constBits());
        xcb_free_gc(xcb, gc);
    }

    std::shared_ptr<XRenderWindowSprites::Server> m_server;
    xcb_window_t m_window = XCB_NONE;
    xcb_render_picture_t m_windowPicture = XCB_NONE;
    ServerPicture m_sprite;
    qint64 m_pictureKey = -1;
    // Where the picture is in the window, as last drawn (here or by the follower).
    QRect m_drawn;
    XcbSpriteFollower m_follower;
};

} // namespace

XRenderWindowSprites::XRenderWindowSprites(std::shared_ptr<XcbFrameConnection> connection)
    : m_server(std::make_shared<Server>(std::move(connection)))
{
}

XRenderWindowSprites::~XRenderWindowSprites() = default;

WindowSpriteFactory XRenderWindowSprites::factory()
{
    return [server = m_server]() -> std::unique_ptr<WindowSprite> {
        return std::make_unique<XRenderWindowSprite>(server);
    };
}
