#include "platform/linux/X11ScreenGrabber.h"

#include "core/Log.h"
#include "platform/linux/XRenderFormats.h"
#include "platform/linux/XcbBackdrop.h"
#include "platform/linux/XcbReply.h"

#include <QPainter>
#include <QRegion>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>
#include <vector>
#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

// The only layout read here: 32 bits per pixel, 8-bit channels in the order Qt's RGB32 uses in memory.
bool isSupportedFormat(const xcb_setup_t *setup, const xcb_screen_t *screen)
{
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST
        || (screen->root_depth != 24 && screen->root_depth != 32)) {
        return false;
    }
    bool has32BitPixels = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth) {
            has32BitPixels = it.data->bits_per_pixel == 32;
        }
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t *visual = visuals.data;
            if (visual->visual_id == screen->root_visual) {
                return has32BitPixels && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00
                    && visual->blue_mask == 0xff;
            }
        }
    }
    return false;
}

bool hasExtension(xcb_connection_t *connection, xcb_extension_t *extension)
{
    const xcb_query_extension_reply_t *data = xcb_get_extension_data(connection, extension);
    return data && data->present;
}

// One System V segment, created on our side and attached to one connection.
struct SharedSegment {
    int id = -1;
    uint8_t *address = nullptr;
    size_t size = 0;
    xcb_shm_seg_t attached = 0;

    SharedSegment(const SharedSegment &) = delete;
    SharedSegment &operator=(const SharedSegment &) = delete;
    SharedSegment(int segmentId, uint8_t *segmentAddress, size_t segmentSize)
        : id(segmentId)
        , address(segmentAddress)
        , size(segmentSize)
    {
    }
    // The server's attachment ends with the connection; the pages go with our last detach.
    ~SharedSegment() { shmdt(address); }
};

// A picture of one output size that the server scales the screen into; freed with the connection.
struct ScaledTarget {
    QSize size;
    xcb_pixmap_t pixmap = 0;
    xcb_render_picture_t picture = 0;
};

xcb_render_fixed_t toFixed(double value)
{
    return static_cast<xcb_render_fixed_t>(std::lround(value * 65536.0));
}

// The picture format of the root window's visual; none when the server does not list it.
xcb_render_pictformat_t rootPictureFormat(xcb_connection_t *xcb, const xcb_screen_t *screen)
{
    XcbReply<xcb_render_query_pict_formats_reply_t> formats(
        xcb_render_query_pict_formats_reply(xcb, xcb_render_query_pict_formats(xcb), nullptr));
    return formats ? visualPictureFormats(formats.get()).value(screen->root_visual, XCB_NONE) : XCB_NONE;
}

// Room kept round our windows' pixels where what lies beneath them is made up: a scaled picture's pixel samples two
// source pixels each way, up to a dozen pixels apart for the largest displays, and the pixels near our windows come
// wholly from what was made up. A rebuild is also checked against the screen there.
constexpr int beneathMargin = 16;

// The pixels of a picture scaled from `pixelRect` of the root window to `size` whose samples lie wholly inside
// `area` (or beyond the root window, which reads the same from both). RENDER samples a pixel x at
// u = pixelRect.x + scale * (x + 0.5) and, bilinear, blends the two source pixels whose centres lie nearest u.
QRect scaledPixelsWithin(const QRect &area, const QRect &pixelRect, const QSize &size, const QRect &root)
{
    const auto range = [](int from, int to, bool openBelow, bool openAbove, int origin, double scale, int count) {
        // The first source pixel read is floor(u - 0.5), the last the one after it: both within [from, to).
        int first = openBelow ? 0 : int(std::ceil((from + 0.5 - origin) / scale - 0.5));
        int last = openAbove ? count - 1 : int(std::ceil((to - 0.5 - origin) / scale - 0.5)) - 1;
        first = std::max(first, 0);
        last = std::min(last, count - 1);
        return std::pair(first, last);
    };
    const double scaleX = double(pixelRect.width()) / size.width();
    const double scaleY = double(pixelRect.height()) / size.height();
    const auto [left, right] = range(area.left(), area.right() + 1, area.left() <= root.left(),
        area.right() >= root.right(), pixelRect.x(), scaleX, size.width());
    const auto [top, bottom] = range(area.top(), area.bottom() + 1, area.top() <= root.top(),
        area.bottom() >= root.bottom(), pixelRect.y(), scaleY, size.height());
    if (right < left || bottom < top) {
        return {};
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

class X11ScreenGrabber::Connection
{
public:
    explicit Connection(const QByteArray &displayName)
    {
        xcb = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
        if (xcb_connection_has_error(xcb)) {
            xcb_disconnect(xcb);
            throw ScreenGrabError("Cannot connect to the X server to read the screen");
        }
        const xcb_setup_t *setup = xcb_get_setup(xcb);
        auto roots = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNumber && roots.rem > 0; ++i) {
            xcb_screen_next(&roots);
        }
        screen = roots.data;
        if (!screen || !isSupportedFormat(setup, screen)) {
            xcb_disconnect(xcb);
            throw ScreenGrabError("The screen's pixel format cannot be read");
        }
        shmAvailable = hasExtension(xcb, &xcb_shm_id);
        shapeAvailable = hasExtension(xcb, &xcb_shape_id);
        renderPresent = hasExtension(xcb, &xcb_render_id);
        if (hasExtension(xcb, &xcb_damage_id)) {
            // The version must be agreed on before the extension may be used.
            XcbReply<xcb_damage_query_version_reply_t> version(
                xcb_damage_query_version_reply(xcb, xcb_damage_query_version(xcb, 1, 1), nullptr));
            damageAvailable = version != nullptr;
            damageNotifyEvent = xcb_get_extension_data(xcb, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
        }
    }

    ~Connection() { xcb_disconnect(xcb); }

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // A segment of at least `size` bytes that no image uses now, attached to this connection; none when shared
    // memory cannot be used here (a remote server, for one).
    std::shared_ptr<SharedSegment> segment(size_t size)
    {
        for (const auto &segment : segments) {
            // Only this list holds it: no image uses its pixels, and only the session holding the connection
            // can take it.
            if (segment.use_count() == 1 && segment->size >= size) {
                return segment;
            }
        }
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) {
            return nullptr;
        }
        void *address = shmat(id, nullptr, 0);
        // Marked for removal at once: the segment disappears with the last detach, even if we crash. Linux still
        // lets the server attach it by id until then.
        shmctl(id, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void *>(-1)) {
            return nullptr;
        }
#ifdef MADV_POPULATE_WRITE
        // Providing the pages in one call is much cheaper than faulting them in one by one.
        madvise(address, size, MADV_POPULATE_WRITE);
#endif
        auto segment = std::make_shared<SharedSegment>(id, static_cast<uint8_t *>(address), size);
        segment->attached = xcb_generate_id(xcb);
        XcbReply<xcb_generic_error_t> error(
            xcb_request_check(xcb, xcb_shm_attach_checked(xcb, segment->attached, static_cast<uint32_t>(id), 0)));
        if (error) {
            return nullptr;
        }
        segments.push_back(segment);
        return segment;
    }

    xcb_atom_t opacityAtom()
    {
        if (!m_opacityAtomKnown) {
            static constexpr char name[] = "_NET_WM_WINDOW_OPACITY";
            XcbReply<xcb_intern_atom_reply_t> reply(
                xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, sizeof(name) - 1, name), nullptr));
            m_opacityAtom = reply ? reply->atom : XCB_NONE;
            m_opacityAtomKnown = true;
        }
        return m_opacityAtom;
    }

    // The root window as a picture that scales what it shows (our windows' content included, as on screen); none
    // when the server cannot scale it. Set up on first use.
    xcb_render_picture_t rootPicture()
    {
        if (m_rootPictureKnown) {
            return m_rootPicture;
        }
        m_rootPictureKnown = true;
        if (!renderPresent) {
            return XCB_NONE;
        }
        // The version must be agreed on first; transforms and filters came with 0.6.
        XcbReply<xcb_render_query_version_reply_t> version(
            xcb_render_query_version_reply(xcb, xcb_render_query_version(xcb, 0, 11), nullptr));
        if (!version || (version->major_version == 0 && version->minor_version < 6)) {
            return XCB_NONE;
        }
        m_rootFormat = rootPictureFormat(xcb, screen);
        if (m_rootFormat == XCB_NONE) {
            return XCB_NONE;
        }
        const xcb_render_picture_t picture = xcb_generate_id(xcb);
        const uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
        xcb_render_create_picture(
            xcb, picture, screen->root, m_rootFormat, XCB_RENDER_CP_SUBWINDOW_MODE, &includeInferiors);
        // At a whole halving, bilinear sampling is exactly the average of each 2x2 block.
        static constexpr char filter[] = "bilinear";
        XcbReply<xcb_generic_error_t> error(xcb_request_check(
            xcb, xcb_render_set_picture_filter_checked(xcb, picture, sizeof(filter) - 1, filter, 0, nullptr)));
        if (error) {
            return XCB_NONE;
        }
        m_rootPicture = picture;
        return m_rootPicture;
    }

    // What the server offers for rebuilding what lies beneath our windows; asked on first use.
    const XcbBackdrop::Server &backdrop()
    {
        if (!m_backdrop) {
            m_backdrop = XcbBackdrop::queryServer(xcb, screen);
        }
        return *m_backdrop;
    }

    // Where pictures of `size` are scaled to; kept for the next capture.
    const ScaledTarget &scaledTarget(const QSize &size)
    {
        for (const ScaledTarget &target : scaledTargets) {
            if (target.size == size) {
                return target;
            }
        }
        ScaledTarget target { size, xcb_generate_id(xcb), xcb_generate_id(xcb) };
        xcb_create_pixmap(xcb, screen->root_depth, target.pixmap, screen->root, static_cast<uint16_t>(size.width()),
            static_cast<uint16_t>(size.height()));
        xcb_render_create_picture(xcb, target.picture, target.pixmap, m_rootFormat, 0, nullptr);
        scaledTargets.push_back(target);
        return scaledTargets.back();
    }

    // Whether a compositing manager paints the screen now: only then is a window's transparent pixel the desktop
    // behind it rather than black. Asked anew each time, as one may start or stop at any moment.
    xcb_get_selection_owner_cookie_t askForCompositor()
    {
        if (!m_compositorAtomKnown) {
            const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
            XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
                xcb, xcb_intern_atom(xcb, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr));
            m_compositorAtom = reply ? reply->atom : XCB_NONE;
            m_compositorAtomKnown = true;
        }
        return xcb_get_selection_owner(xcb, m_compositorAtom);
    }

    // A round trip: every request sent before has been handled when it returns.
    void sync()
    {
        XcbReply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
    }

    xcb_connection_t *xcb = nullptr;
    int screenNumber = 0;
    const xcb_screen_t *screen = nullptr;
    bool shmAvailable = false;
    bool shapeAvailable = false;
    bool renderPresent = false;
    bool damageAvailable = false;
    uint8_t damageNotifyEvent = 0;
    std::vector<std::shared_ptr<SharedSegment>> segments;
    std::vector<ScaledTarget> scaledTargets;

private:
    xcb_atom_t m_opacityAtom = XCB_NONE;
    bool m_opacityAtomKnown = false;
    xcb_atom_t m_compositorAtom = XCB_NONE;
    bool m_compositorAtomKnown = false;
    xcb_render_picture_t m_rootPicture = XCB_NONE;
    xcb_render_pictformat_t m_rootFormat = XCB_NONE;
    bool m_rootPictureKnown = false;
    std::optional<XcbBackdrop::Server> m_backdrop;
};

class X11ScreenGrabber::Keeper
{
public:
    explicit Keeper(QByteArray displayName)
        : m_displayName(std::move(displayName))
    {
    }

    // The kept connection, opened when there is none; a connection of its own while a capture holds the kept one.
    // A warm-up holding it is waited for: it is preparing exactly what the caller needs, and a second connection
    // would attach and fault in every buffer again. `forWarmUp` marks the loan as a warm-up's.
    std::unique_ptr<Connection> borrow(bool &isKept, bool forWarmUp = false)
    {
        std::unique_ptr<Connection> connection;
        {
            std::unique_lock lock(m_mutex);
            if (m_lent && m_lentToWarmUp) {
                // The warm-up stops resting and finishes what is left at once.
                ++m_waiting;
                m_wanted.notify_all();
                m_warmUpEnded.wait(lock, [this] { return !m_lent || !m_lentToWarmUp; });
                --m_waiting;
            }
            isKept = !m_lent;
            if (isKept) {
                m_lent = true;
                m_lentToWarmUp = forWarmUp;
                connection = std::move(m_idle);
            }
        }
        if (connection) {
            return connection;
        }
        try {
            return std::make_unique<Connection>(m_displayName);
        } catch (...) {
            if (isKept) {
                const std::lock_guard lock(m_mutex);
                m_lent = false;
                m_lentToWarmUp = false;
                m_warmUpEnded.notify_all();
            }
            throw;
        }
    }

    void giveBack(std::unique_ptr<Connection> connection)
    {
        std::unique_ptr<Connection> released;
        const std::lock_guard lock(m_mutex);
        m_lent = false;
        m_lentToWarmUp = false;
        m_warmUpEnded.notify_all();
        if (std::exchange(m_releaseOnReturn, false)) {
            released = std::move(connection);
        } else {
            m_idle = std::move(connection);
        }
    }

    // A warm-up's rest between two of its steps: `busy` long, or until a session waits for the connection. False
    // when a session waits, now or from the start.
    bool rest(std::chrono::steady_clock::duration busy)
    {
        std::unique_lock lock(m_mutex);
        return !m_wanted.wait_for(lock, busy, [this] { return m_waiting > 0; });
    }

    void release()
    {
        std::unique_ptr<Connection> released;
        const std::lock_guard lock(m_mutex);
        if (m_lent) {
            m_releaseOnReturn = true;
        } else {
            released = std::move(m_idle);
        }
    }

private:
    const QByteArray m_displayName;
    std::mutex m_mutex;
    std::unique_ptr<Connection> m_idle;
    bool m_lent = false;
    bool m_lentToWarmUp = false;
    bool m_releaseOnReturn = false;
    std::condition_variable m_warmUpEnded;
    int m_waiting = 0; // sessions waiting for a warm-up to end
    std::condition_variable m_wanted;
};

namespace {

// Reads a byte of every page, so that the first real read of the pixels finds them mapped in this process too.
void touchPages(const QImage &image)
{
    const uchar *bits = image.constBits();
    const auto size = static_cast<size_t>(image.sizeInBytes());
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    unsigned sum = 0;
    for (size_t offset = 0; offset < size; offset += page) {
        sum += bits[offset];
    }
    // Kept observable, so the reads are not optimised away.
    [[maybe_unused]] volatile unsigned observed = sum;
}

class X11ScreenGrabSession : public ScreenGrabSession
{
public:
    explicit X11ScreenGrabSession(std::shared_ptr<X11ScreenGrabber::Keeper> keeper, bool isWarmUp = false)
        : m_keeper(std::move(keeper))
        , m_connection(m_keeper->borrow(m_isKept, isWarmUp))
    {
    }

    ~X11ScreenGrabSession() override
    {
        restore();
        stopWatchingDamage();
        if (!m_parts.empty()) {
            XcbBackdrop::freeParts(m_connection->xcb, m_parts);
            xcb_flush(m_connection->xcb);
        }
        // Errors of requests nobody waited for (a window beneath gone meanwhile) are of no use to the next session.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection->xcb)) {
            std::free(event);
        }
        if (m_isKept) {
            m_keeper->giveBack(std::move(m_connection));
        }
    }

    X11ScreenGrabSession(const X11ScreenGrabSession &) = delete;
    X11ScreenGrabSession &operator=(const X11ScreenGrabSession &) = delete;

    bool leaveOutWindows(const QList<ConcealedWindow> &windows) override
    {
        if (windows.isEmpty()) {
            return false;
        }
        xcb_connection_t *const xcb = m_connection->xcb;
        const xcb_atom_t opacityAtom = m_connection->opacityAtom();

        // Everything about the windows is asked in one go, then read.
        struct Asked {
            xcb_window_t window;
            std::optional<QRect> paintedPart;
            std::optional<xcb_shape_query_extents_cookie_t> extents;
            xcb_get_geometry_cookie_t geometry;
            xcb_translate_coordinates_cookie_t position;
            std::optional<xcb_get_property_cookie_t> opacity;
        };
        std::vector<Asked> asked;
        for (const ConcealedWindow &own : windows) {
            const auto window = static_cast<xcb_window_t>(own.id);
            Asked question { window, own.paintedPart, std::nullopt, xcb_get_geometry(xcb, window),
                xcb_translate_coordinates(xcb, window, m_connection->screen->root, 0, 0), std::nullopt };
            if (m_connection->shapeAvailable) {
                question.extents = xcb_shape_query_extents(xcb, window);
            }
            if (opacityAtom != XCB_NONE) {
                question.opacity = xcb_get_property(xcb, 0, window, opacityAtom, XCB_ATOM_CARDINAL, 0, 1);
            }
            asked.push_back(question);
        }
        XcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(xcb, m_connection->askForCompositor(), nullptr));
        const bool compositing = owner && owner->owner != XCB_WINDOW_NONE;
        std::vector<OwnWindow> own;
        for (const Asked &window : asked) {
            OwnWindow known { window.window, window.paintedPart,
                XcbReply<xcb_shape_query_extents_reply_t>(
                    window.extents ? xcb_shape_query_extents_reply(xcb, *window.extents, nullptr) : nullptr),
                XcbReply<xcb_get_geometry_reply_t>(xcb_get_geometry_reply(xcb, window.geometry, nullptr)),
                XcbReply<xcb_translate_coordinates_reply_t>(
                    xcb_translate_coordinates_reply(xcb, window.position, nullptr)),
                XcbReply<xcb_get_property_reply_t>(
                    window.opacity ? xcb_get_property_reply(xcb, *window.opacity, nullptr) : nullptr),
                {} };
            if (!known.geometry || !known.position || (m_connection->shapeAvailable && !known.extents)) {
                continue; // gone already
            }
            known.shown = shownPart(known, compositing);
            own.push_back(std::move(known));
        }
        if (compositing && rebuildBeneath(own)) {
            return false;
        }
        return conceal(own, compositing);
    }

    bool waitForRepaint(std::chrono::milliseconds limit) override
    {
        if (m_damage == 0) {
            return false;
        }
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + limit;
        xcb_connection_t *const xcb = m_connection->xcb;
        QRegion repainted;
        while (true) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(xcb)) {
                if ((event->response_type & 0x7f) == m_connection->damageNotifyEvent) {
                    const auto *notify = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
                    if (notify->damage == m_damage) {
                        repainted += QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
                    }
                }
                std::free(event);
            }
            if ((m_uncovered - repainted).isEmpty() || xcb_connection_has_error(xcb)) {
                break;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd descriptor { xcb_get_file_descriptor(xcb), POLLIN, 0 };
            ::poll(&descriptor, 1, int(left.count()));
        }
        stopWatchingDamage();
        return true;
    }

    void restoreWindows() override { restore(); }

    QImage grabScaled(const QRect &pixelRect, const QSize &size) override
    {
        return grabScaledInBands(pixelRect, size, size.height());
    }

    // What grabScaled does to the server, for a warm-up: the first scaling into the picture and the first read
    // into the shared segment touch megabytes of fresh memory on both sides. The server's page faults alone come to
    // tens of milliseconds for a large display, and it serves no one while it takes them. So the warm-up goes in
    // bands of rows, each answered before the next is asked, and rests after each for as long as the server was
    // busy with it: the server keeps about half of that time for other clients (the app's own frames as the user
    // starts to speak, and every other program), and no one waits behind more than one band. A session that
    // waits for the connection ends the rests. The pixels are not what the screen shows and are not for use.
    QImage warmScaled(const QRect &pixelRect, const QSize &size)
    {
        return grabScaledInBands(pixelRect, size, 32, m_keeper.get());
    }

    void prepareToLeaveOutWindows() { m_connection->backdrop(); }

    QImage grab(const QRect &pixelRect) override
    {
        const xcb_screen_t *screen = m_connection->screen;
        const QRect root(0, 0, screen->width_in_pixels, screen->height_in_pixels);
        const QRect area = pixelRect.intersected(root);
        if (area.isEmpty()) {
            throw ScreenGrabError("The display lies outside the screen");
        }
        QImage image;
        if (m_connection->shmAvailable) {
            image = grabShared(screen->root, area);
        }
        if (image.isNull()) {
            image = grabPlain(area);
        }
        pasteParts(image, area);
        if (area == pixelRect) {
            return image;
        }
        // A display reaching past the root window: the part beyond stays black.
        QImage whole(pixelRect.size(), QImage::Format_RGB32);
        whole.fill(Qt::black);
        QPainter painter(&whole);
        painter.drawImage(area.topLeft() - pixelRect.topLeft(), image);
        return whole;
    }

private:
    // One of our windows with what the server said of it.
    struct OwnWindow {
        xcb_window_t window;
        std::optional<QRect> paintedPart;
        XcbReply<xcb_shape_query_extents_reply_t> extents; // none without SHAPE
        XcbReply<xcb_get_geometry_reply_t> geometry;
        XcbReply<xcb_translate_coordinates_reply_t> position;
        XcbReply<xcb_get_property_reply_t> opacity;
        QRegion shown; // where it shows on the screen, root pixels
    };

    struct Concealed {
        xcb_window_t window;
        bool wasShaped;
        uint8_t ordering;
        std::vector<xcb_rectangle_t> rectangles;
        std::optional<uint32_t> opacity; // none: the window had no opacity of its own
        // Only this part was cleared, and its pixels as they were; the shape and opacity stay as they are.
        std::optional<QRect> part;
        std::vector<uint8_t> pixels;
        // Where the screen shows something else while it is concealed, root pixels.
        QRect covered;
        // What a shaped window showed (window pixels, and their depth), put back at once with its shape.
        std::optional<QRect> shownRect;
        std::vector<uint8_t> shownPixels;
        uint8_t depth = 0;
    };

    QRect rootRect() const
    {
        return QRect(0, 0, m_connection->screen->width_in_pixels, m_connection->screen->height_in_pixels);
    }

    // Where a window of ours shows on the screen, in root pixels: the part it paints when a compositor blends it, the
    // extents of its shape, or all of it; nothing when it is fully transparent.
    QRegion shownPart(const OwnWindow &window, bool compositing) const
    {
        if (opacityValue(window.opacity.get()) == 0u) {
            return {};
        }
        const xcb_get_geometry_reply_t &geometry = *window.geometry;
        QRect inWindow(0, 0, geometry.width, geometry.height);
        if (window.paintedPart && compositing && geometry.depth == 32) {
            inWindow &= *window.paintedPart;
        } else if (window.extents && window.extents->bounding_shaped) {
            const xcb_shape_query_extents_reply_t &extents = *window.extents;
            inWindow &= QRect(extents.bounding_shape_extents_x, extents.bounding_shape_extents_y,
                extents.bounding_shape_extents_width, extents.bounding_shape_extents_height);
        }
        return QRegion(inWindow.translated(window.position->dst_x, window.position->dst_y)) & rootRect();
    }

    // `areas` with room round each, inside the root window, those that then overlap taken together.
    std::vector<QRect> withMargins(const std::vector<QRect> &areas) const
    {
        std::vector<QRect> result;
        for (const QRect &area : areas) {
            QRect grown = area.adjusted(-beneathMargin, -beneathMargin, beneathMargin, beneathMargin) & rootRect();
            if (grown.isEmpty()) {
                continue;
            }
            for (auto it = result.begin(); it != result.end();) {
                if (it->intersects(grown)) {
                    grown |= *it;
                    it = result.erase(it);
                    it = result.begin(); // the larger area may now meet one passed already
                } else {
                    ++it;
                }
            }
            result.push_back(grown);
        }
        return result;
    }

    // With a compositor: what lies beneath our windows, painted from the other windows as the compositor does, for
    // every grab. False when it cannot be had so.
    bool rebuildBeneath(const std::vector<OwnWindow> &own)
    {
        if (m_connection->rootPicture() == XCB_NONE) {
            return false;
        }
        std::vector<XcbBackdrop::LeftOut> leftOut;
        std::vector<QRect> areas;
        for (const OwnWindow &window : own) {
            // Every window of ours is left out of what is painted, also one that shows nothing now.
            leftOut.push_back({ window.window, window.shown });
            if (!window.shown.isEmpty()) {
                areas.push_back(window.shown.boundingRect());
            }
        }
        if (areas.empty()) {
            return true; // nothing of ours shows
        }
        std::optional<std::vector<XcbBackdrop::Part>> parts = XcbBackdrop::rebuild(
            m_connection->xcb, m_connection->screen, m_connection->backdrop(), leftOut, withMargins(areas));
        if (!parts) {
            return false;
        }
        m_parts = std::move(*parts);
        return true;
    }

    // Takes our windows off the screen until restore(): an empty SHAPE bounding region takes them off an
    // uncomposited screen, _NET_WM_WINDOW_OPACITY 0 out of a compositor's picture, and a composited window that
    // names its painted part has just that part cleared. True when anything was concealed.
    bool conceal(const std::vector<OwnWindow> &own, bool compositing)
    {
        if (!m_connection->shapeAvailable) {
            Log::warning(QStringLiteral("⚠️ Pemo: the X server has no SHAPE extension; our windows stay in the "
                                        "screenshots"));
            return false;
        }
        xcb_connection_t *const xcb = m_connection->xcb;
        const xcb_atom_t opacityAtom = m_connection->opacityAtom();
        startWatchingDamage();
        for (const OwnWindow &window : own) {
            const xcb_get_geometry_reply_t &geometry = *window.geometry;
            const QPoint origin(window.position->dst_x, window.position->dst_y);
            const std::optional<uint32_t> opacity = opacityValue(window.opacity.get());
            if (window.paintedPart && compositing && geometry.depth == 32) {
                if (opacity == 0u || clearPart(window.window, *window.paintedPart, geometry, origin)) {
                    continue; // invisible already, or its painted part is cleared
                }
            }
            Concealed concealed { window.window, window.extents->bounding_shaped != 0, XCB_CLIP_ORDERING_UNSORTED, {},
                opacity, std::nullopt, {}, {}, std::nullopt, {}, geometry.depth };
            QRegion covered(0, 0, geometry.width, geometry.height);
            if (concealed.wasShaped) {
                XcbReply<xcb_shape_get_rectangles_reply_t> shape(xcb_shape_get_rectangles_reply(
                    xcb, xcb_shape_get_rectangles(xcb, window.window, XCB_SHAPE_SK_BOUNDING), nullptr));
                if (!shape) {
                    continue;
                }
                concealed.ordering = shape->ordering;
                const xcb_rectangle_t *rectangles = xcb_shape_get_rectangles_rectangles(shape.get());
                concealed.rectangles.assign(
                    rectangles, rectangles + xcb_shape_get_rectangles_rectangles_length(shape.get()));
                QRegion shaped;
                for (const xcb_rectangle_t &r : concealed.rectangles) {
                    shaped += QRect(r.x, r.y, r.width, r.height);
                }
                covered &= shaped;
            }
            if (opacityAtom != XCB_NONE) {
                // A compositor paints from the window's own pixmap and may not follow shape changes; a fully
                // transparent window is one it leaves out for certain.
                const uint32_t transparent = 0;
                xcb_change_property(
                    xcb, XCB_PROP_MODE_REPLACE, window.window, opacityAtom, XCB_ATOM_CARDINAL, 32, 1, &transparent);
                if (concealed.opacity == 0u) {
                    covered = QRegion(); // invisible already: nothing beneath changes
                }
            }
            if (!compositing) {
                // Nothing keeps an uncomposited window's pixels while it is shaped away: what it shows is put back
                // with its shape, rather than when its program gets round to repainting it.
                saveShown(concealed, covered.boundingRect() & rootRect().translated(-origin));
            }
            xcb_shape_rectangles(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                window.window, 0, 0, 0, nullptr);
            concealed.covered = covered.translated(origin).boundingRect() & rootRect();
            m_uncovered += covered.translated(origin);
            m_concealed.push_back(std::move(concealed));
        }
        m_uncovered &= rootRect();
        m_connection->sync();
        return !m_concealed.empty();
    }

    // Keeps what a window shows in `rect` (window pixels) to put back with its shape.
    void saveShown(Concealed &concealed, const QRect &rect)
    {
        xcb_connection_t *const xcb = m_connection->xcb;
        const auto bytes = static_cast<size_t>(rect.width()) * static_cast<size_t>(rect.height()) * 4;
        if (rect.isEmpty() || (concealed.depth != 24 && concealed.depth != 32)
            || bytes + 64 > size_t(xcb_get_maximum_request_length(xcb)) * 4) {
            return;
        }
        XcbReply<xcb_get_image_reply_t> shown(xcb_get_image_reply(xcb,
            xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, concealed.window, static_cast<int16_t>(rect.x()),
                static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
                static_cast<uint16_t>(rect.height()), ~0u),
            nullptr));
        if (!shown || static_cast<size_t>(xcb_get_image_data_length(shown.get())) != bytes) {
            return;
        }
        const uint8_t *pixels = xcb_get_image_data(shown.get());
        concealed.shownRect = rect;
        concealed.shownPixels.assign(pixels, pixels + bytes);
    }

    // What the screen shows where our windows were concealed, kept for the grabs before they come back. The root is
    // read with what lies on it, whichever window draws there.
    void keepWhatLiesBeneath()
    {
        std::vector<QRect> areas;
        for (const Concealed &concealed : m_concealed) {
            if (!concealed.covered.isEmpty()) {
                areas.push_back(concealed.covered);
            }
        }
        xcb_connection_t *const xcb = m_connection->xcb;
        const xcb_window_t root = m_connection->screen->root;
        const xcb_render_pictformat_t format
            = m_connection->rootPicture() != XCB_NONE ? m_connection->backdrop().rootFormat : XCB_NONE;
        const xcb_gcontext_t gc = xcb_generate_id(xcb);
        const uint32_t values[] = { XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0 };
        xcb_create_gc(xcb, gc, root, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
        for (const QRect &area : withMargins(areas)) {
            const XcbBackdrop::Part part = XcbBackdrop::makePart(xcb, m_connection->screen, format, area);
            xcb_copy_area(xcb, root, part.pixmap, gc, static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()), 0,
                0, static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()));
            m_parts.push_back(part);
        }
        xcb_free_gc(xcb, gc);
    }

    // Puts what lies beneath our windows over their places in `image`, the pixels of `area` of the root window.
    void pasteParts(QImage &image, const QRect &area)
    {
        xcb_connection_t *const xcb = m_connection->xcb;
        for (const XcbBackdrop::Part &part : m_parts) {
            const QRect common = part.area & area;
            if (common.isEmpty()) {
                continue;
            }
            const QRect inPart = common.translated(-part.area.topLeft());
            XcbReply<xcb_get_image_reply_t> pixels(xcb_get_image_reply(xcb,
                xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, part.pixmap, static_cast<int16_t>(inPart.x()),
                    static_cast<int16_t>(inPart.y()), static_cast<uint16_t>(inPart.width()),
                    static_cast<uint16_t>(inPart.height()), ~0u),
                nullptr));
            const auto stride = static_cast<size_t>(common.width()) * 4;
            if (!pixels
                || static_cast<size_t>(xcb_get_image_data_length(pixels.get()))
                    < stride * static_cast<size_t>(common.height())) {
                throw ScreenGrabError("The X server refused to read what lies beneath our windows");
            }
            const uint8_t *data = xcb_get_image_data(pixels.get());
            for (int y = 0; y < common.height(); ++y) {
                std::memcpy(image.scanLine(common.y() - area.y() + y) + (common.x() - area.x()) * 4,
                    data + stride * static_cast<size_t>(y), stride);
            }
        }
    }

    // Puts what lies beneath our windows over their places in a picture that `target` holds, scaled from
    // `pixelRect` of the root window to `size`, within `band` of it. A part gives the picture's pixels whose samples
    // it holds wholly, sampled as the root window is, so they meet their neighbours seamlessly.
    void composeParts(const QRect &pixelRect, const QSize &size, xcb_render_picture_t target, const QRect &band)
    {
        xcb_connection_t *const xcb = m_connection->xcb;
        static constexpr char filter[] = "bilinear";
        for (const XcbBackdrop::Part &part : m_parts) {
            if (part.picture == XCB_NONE) {
                continue;
            }
            const QRect pixels = scaledPixelsWithin(part.area, pixelRect, size, rootRect()) & band;
            if (pixels.isEmpty()) {
                continue;
            }
            xcb_render_set_picture_filter(xcb, part.picture, sizeof(filter) - 1, filter, 0, nullptr);
            const xcb_render_transform_t transform { toFixed(double(pixelRect.width()) / size.width()), 0,
                toFixed(pixelRect.x() - part.area.x()), 0, toFixed(double(pixelRect.height()) / size.height()),
                toFixed(pixelRect.y() - part.area.y()), 0, 0, toFixed(1) };
            xcb_render_set_picture_transform(xcb, part.picture, transform);
            xcb_render_composite(xcb, XCB_RENDER_PICT_OP_SRC, part.picture, XCB_NONE, target,
                static_cast<int16_t>(pixels.x()), static_cast<int16_t>(pixels.y()), 0, 0,
                static_cast<int16_t>(pixels.x()), static_cast<int16_t>(pixels.y()),
                static_cast<uint16_t>(pixels.width()), static_cast<uint16_t>(pixels.height()));
        }
    }

    // Clears the painted part of a composited translucent window to fully transparent pixels and keeps what was
    // there, so that the compositor repaints that square alone. False when it cannot be done that way: the whole
    // window is concealed then.
    bool clearPart(
        xcb_window_t window, const QRect &paintedPart, const xcb_get_geometry_reply_t &geometry, QPoint origin)
    {
        xcb_connection_t *const xcb = m_connection->xcb;
        const QRect part = paintedPart.intersected(QRect(0, 0, geometry.width, geometry.height));
        if (part.isEmpty()) {
            return true; // nothing painted: nothing shows
        }
        const auto bytes = static_cast<size_t>(part.width()) * static_cast<size_t>(part.height()) * 4;
        // The pixels go back in one request.
        if (bytes + 64 > size_t(xcb_get_maximum_request_length(xcb)) * 4) {
            return false;
        }
        // A composited window's pixels are its own, whatever covers it on screen.
        XcbReply<xcb_get_image_reply_t> saved(xcb_get_image_reply(xcb,
            xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(part.x()),
                static_cast<int16_t>(part.y()), static_cast<uint16_t>(part.width()),
                static_cast<uint16_t>(part.height()), ~0u),
            nullptr));
        if (!saved || static_cast<size_t>(xcb_get_image_data_length(saved.get())) != bytes) {
            return false;
        }
        const xcb_gcontext_t gc = xcb_generate_id(xcb);
        const uint32_t values[] = { 0, 0 }; // transparent, and no exposure events
        xcb_create_gc(xcb, gc, window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
        const xcb_rectangle_t rectangle { static_cast<int16_t>(part.x()), static_cast<int16_t>(part.y()),
            static_cast<uint16_t>(part.width()), static_cast<uint16_t>(part.height()) };
        xcb_poly_fill_rectangle(xcb, window, gc, 1, &rectangle);
        xcb_free_gc(xcb, gc);
        const uint8_t *pixels = xcb_get_image_data(saved.get());
        Concealed concealed { window, false, XCB_CLIP_ORDERING_UNSORTED, {}, std::nullopt, part,
            std::vector<uint8_t>(pixels, pixels + bytes), part.translated(origin) & rootRect(), std::nullopt, {},
            geometry.depth };
        m_concealed.push_back(std::move(concealed));
        m_uncovered += part.translated(origin);
        return true;
    }

    // Puts back pixels a window showed in `rect` (window pixels).
    void putBack(xcb_window_t window, const QRect &rect, const std::vector<uint8_t> &pixels, uint8_t depth)
    {
        xcb_connection_t *const xcb = m_connection->xcb;
        const xcb_gcontext_t gc = xcb_generate_id(xcb);
        const uint32_t noExposures = 0;
        xcb_create_gc(xcb, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        xcb_put_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<uint16_t>(rect.width()),
            static_cast<uint16_t>(rect.height()), static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()), 0,
            depth, static_cast<uint32_t>(pixels.size()), pixels.data());
        xcb_free_gc(xcb, gc);
    }

    static std::optional<uint32_t> opacityValue(const xcb_get_property_reply_t *reply)
    {
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4) {
            return std::nullopt;
        }
        return *static_cast<const uint32_t *>(xcb_get_property_value(reply));
    }

    // Whatever is drawn on the screen from now on is reported, our own changes included.
    void startWatchingDamage()
    {
        if (!m_connection->damageAvailable || m_damage != 0) {
            return;
        }
        // Events left over from an earlier capture (or errors of windows gone meanwhile) are stale.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection->xcb)) {
            std::free(event);
        }
        m_damage = xcb_generate_id(m_connection->xcb);
        xcb_damage_create(
            m_connection->xcb, m_damage, m_connection->screen->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        // Drawing the server did before our windows change (a compositor's frame still on its way) is not the
        // repaint we wait for.
        m_connection->sync();
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection->xcb)) {
            std::free(event);
        }
    }

    void stopWatchingDamage()
    {
        if (m_damage == 0) {
            return;
        }
        xcb_damage_destroy(m_connection->xcb, m_damage);
        xcb_flush(m_connection->xcb);
        m_damage = 0;
    }

    void restore()
    {
        if (m_concealed.empty()) {
            return;
        }
        keepWhatLiesBeneath();
        xcb_connection_t *const xcb = m_connection->xcb;
        const xcb_atom_t opacityAtom = m_connection->opacityAtom();
        std::vector<xcb_get_property_cookie_t> opacityNow;
        if (opacityAtom != XCB_NONE) {
            for (const Concealed &concealed : m_concealed) {
                opacityNow.push_back(xcb_get_property(xcb, 0, concealed.window, opacityAtom, XCB_ATOM_CARDINAL, 0, 1));
            }
        }
        for (size_t i = 0; i < m_concealed.size(); ++i) {
            const Concealed &concealed = m_concealed.at(i);
            if (concealed.part) {
                putBack(concealed.window, *concealed.part, concealed.pixels, 32);
                XcbReply<xcb_get_property_reply_t> unused(
                    opacityNow.empty() ? nullptr : xcb_get_property_reply(xcb, opacityNow.at(i), nullptr));
                continue;
            }
            if (concealed.wasShaped) {
                xcb_shape_rectangles(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, concealed.ordering, concealed.window,
                    0, 0, static_cast<uint32_t>(concealed.rectangles.size()), concealed.rectangles.data());
            } else {
                xcb_shape_mask(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, concealed.window, 0, 0, XCB_NONE);
            }
            if (concealed.shownRect) {
                putBack(concealed.window, *concealed.shownRect, concealed.shownPixels, concealed.depth);
            }
            if (opacityAtom == XCB_NONE) {
                continue;
            }
            XcbReply<xcb_get_property_reply_t> now(xcb_get_property_reply(xcb, opacityNow.at(i), nullptr));
            if (opacityValue(now.get()) != 0u) {
                continue; // the window's owner set a new opacity meanwhile: it stands
            }
            if (concealed.opacity) {
                const uint32_t opacity = *concealed.opacity;
                xcb_change_property(
                    xcb, XCB_PROP_MODE_REPLACE, concealed.window, opacityAtom, XCB_ATOM_CARDINAL, 32, 1, &opacity);
            } else {
                xcb_delete_property(xcb, concealed.window, opacityAtom);
            }
        }
        m_concealed.clear();
        m_uncovered = QRegion();
        m_connection->sync();
    }

    // The display scaled by the server into the picture of `size`, read into shared memory `bandRows` rows at a
    // time (each band composed and read before the next is asked). A plain read where the server cannot scale.
    // `pacedBy`: the keeper whose rests the bands take in between; none for a capture.
    QImage grabScaledInBands(
        const QRect &pixelRect, const QSize &size, int bandRows, X11ScreenGrabber::Keeper *pacedBy = nullptr)
    {
        if (size == pixelRect.size() || size.isEmpty() || !m_connection->shmAvailable) {
            return grab(pixelRect);
        }
        const xcb_render_picture_t root = m_connection->rootPicture();
        if (root == XCB_NONE) {
            return grab(pixelRect);
        }
        xcb_connection_t *const xcb = m_connection->xcb;
        const ScaledTarget &target = m_connection->scaledTarget(size);
        const auto stride = static_cast<size_t>(size.width()) * 4;
        std::shared_ptr<SharedSegment> segment = m_connection->segment(stride * static_cast<size_t>(size.height()));
        if (!segment) {
            m_connection->shmAvailable = false;
            return grab(pixelRect);
        }
        // The server samples the screen at the destination's pixel centres mapped through this transform, so only
        // the scaled pixels cross into our memory; beyond the root window it reads transparent, which is black.
        const xcb_render_transform_t transform { toFixed(double(pixelRect.width()) / size.width()), 0,
            toFixed(pixelRect.x()), 0, toFixed(double(pixelRect.height()) / size.height()), toFixed(pixelRect.y()), 0,
            0, toFixed(1) };
        xcb_render_set_picture_transform(xcb, root, transform);
        const auto width = static_cast<uint16_t>(size.width());
        for (int top = 0; top < size.height(); top += bandRows) {
            const auto bandStarted = std::chrono::steady_clock::now();
            const auto y = static_cast<int16_t>(top);
            const auto rows = static_cast<uint16_t>(std::min(bandRows, size.height() - top));
            const xcb_void_cookie_t composed = xcb_render_composite_checked(
                xcb, XCB_RENDER_PICT_OP_SRC, root, XCB_NONE, target.picture, 0, y, 0, 0, 0, y, width, rows);
            if (pacedBy == nullptr) {
                composeParts(pixelRect, size, target.picture, QRect(0, top, size.width(), rows));
            }
            xcb_generic_error_t *rawError = nullptr;
            XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(xcb,
                xcb_shm_get_image(xcb, target.pixmap, 0, y, width, rows, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                    segment->attached, static_cast<uint32_t>(stride * static_cast<size_t>(top))),
                &rawError));
            XcbReply<xcb_generic_error_t> error(rawError);
            if (!reply || error) {
                throw ScreenGrabError("The X server refused to read the screen");
            }
            // Its answer came before the image's, so this asks the server nothing more.
            XcbReply<xcb_generic_error_t> refused(xcb_request_check(xcb, composed));
            if (refused) {
                throw ScreenGrabError("The X server refused to scale the screen");
            }
            if (pacedBy && !pacedBy->rest(std::chrono::steady_clock::now() - bandStarted)) {
                pacedBy = nullptr;
            }
        }
        return holdingSegment(std::move(segment), size, stride);
    }

    // The server writes straight into a segment that the returned image then holds: no copy of the full-size
    // pixels is made. Null when shared memory cannot be used; the plain request follows.
    QImage grabShared(xcb_drawable_t drawable, const QRect &area)
    {
        const auto stride = static_cast<size_t>(area.width()) * 4;
        std::shared_ptr<SharedSegment> segment = m_connection->segment(stride * static_cast<size_t>(area.height()));
        if (!segment) {
            m_connection->shmAvailable = false;
            return {};
        }
        xcb_connection_t *const xcb = m_connection->xcb;
        xcb_generic_error_t *rawError = nullptr;
        XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(xcb,
            xcb_shm_get_image(xcb, drawable, static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
                static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()), ~0u,
                XCB_IMAGE_FORMAT_Z_PIXMAP, segment->attached, 0),
            &rawError));
        XcbReply<xcb_generic_error_t> error(rawError);
        if (!reply || error) {
            throw ScreenGrabError("The X server refused to read the screen");
        }
        return holdingSegment(std::move(segment), area.size(), stride);
    }

    // The segment's pixels as an image. Z-pixmap rows of 32-bit pixels are packed without padding; RGB32 ignores
    // the unused byte. The image keeps the segment from being reused until its last copy is gone.
    static QImage holdingSegment(std::shared_ptr<SharedSegment> segment, const QSize &size, size_t stride)
    {
        auto *holder = new std::shared_ptr<SharedSegment>(std::move(segment));
        return QImage((*holder)->address, size.width(), size.height(), static_cast<qsizetype>(stride),
            QImage::Format_RGB32, [](void *held) { delete static_cast<std::shared_ptr<SharedSegment> *>(held); },
            holder);
    }

    QImage grabPlain(const QRect &area)
    {
        xcb_connection_t *const xcb = m_connection->xcb;
        xcb_generic_error_t *rawError = nullptr;
        XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(xcb,
            xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, m_connection->screen->root, static_cast<int16_t>(area.x()),
                static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                static_cast<uint16_t>(area.height()), ~0u),
            &rawError));
        XcbReply<xcb_generic_error_t> error(rawError);
        const auto stride = static_cast<size_t>(area.width()) * 4;
        if (!reply || error
            || static_cast<size_t>(xcb_get_image_data_length(reply.get()))
                < stride * static_cast<size_t>(area.height())) {
            throw ScreenGrabError("The X server refused to read the screen");
        }
        QImage image(area.size(), QImage::Format_RGB32);
        if (image.isNull()) {
            throw ScreenGrabError("Not enough memory for the screenshot");
        }
        const uint8_t *pixels = xcb_get_image_data(reply.get());
        for (int y = 0; y < area.height(); ++y) {
            std::memcpy(image.scanLine(y), pixels + stride * static_cast<size_t>(y), stride);
        }
        return image;
    }

    std::shared_ptr<X11ScreenGrabber::Keeper> m_keeper;
    bool m_isKept = false;
    std::unique_ptr<X11ScreenGrabber::Connection> m_connection;
    std::vector<Concealed> m_concealed;
    // Where the screen shows something else once our windows are concealed, in root pixels.
    QRegion m_uncovered;
    // What lies beneath our windows, put over their places in every grab.
    std::vector<XcbBackdrop::Part> m_parts;
    xcb_damage_damage_t m_damage = 0;
};

} // namespace

X11ScreenGrabber::X11ScreenGrabber(QByteArray displayName)
    : m_keeper(std::make_shared<Keeper>(std::move(displayName)))
{
}

X11ScreenGrabber::~X11ScreenGrabber() = default;

void X11ScreenGrabber::releaseWarmBuffers()
{
    m_keeper->release();
}

void X11ScreenGrabber::warmUp(const QList<GrabArea> &areas)
{
    ++m_sessionCount;
    try {
        // A session reads each area once: its segment is then attached, and the server has faulted in its pages
        // and made the scaled picture. Every image is held until all are read, so each display gets a segment of
        // its own that stays.
        X11ScreenGrabSession session(m_keeper, true);
        // What making up the desktop beneath our windows needs to know of the server, asked once per connection.
        session.prepareToLeaveOutWindows();
        std::vector<QImage> images;
        for (const GrabArea &area : areas) {
            images.push_back(session.warmScaled(area.pixelRect, area.size));
            touchPages(images.back());
        }
    } catch (const ScreenGrabError &) {
        // The capture will report it.
    }
}

std::unique_ptr<ScreenGrabSession> X11ScreenGrabber::openSession()
{
    ++m_sessionCount;
    return std::make_unique<X11ScreenGrabSession>(m_keeper);
}
