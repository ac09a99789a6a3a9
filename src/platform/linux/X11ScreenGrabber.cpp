#include "platform/linux/X11ScreenGrabber.h"

#include "core/Log.h"

#include <QPainter>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <vector>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

struct FreeDeleter {
    void operator()(void *pointer) const { std::free(pointer); }
};
template<typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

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

// One System V segment, created on our side; each session attaches it to its own connection while grabbing.
struct SharedSegment {
    int id = -1;
    uint8_t *address = nullptr;
    size_t size = 0;

    SharedSegment(const SharedSegment &) = delete;
    SharedSegment &operator=(const SharedSegment &) = delete;
    SharedSegment(int segmentId, uint8_t *segmentAddress, size_t segmentSize)
        : id(segmentId)
        , address(segmentAddress)
        , size(segmentSize)
    {
    }
    ~SharedSegment() { shmdt(address); }
};

} // namespace

class X11ScreenGrabber::SegmentPool
{
public:
    // A segment of at least `size` bytes that no image uses now; none when shared memory is unavailable.
    std::shared_ptr<SharedSegment> acquire(size_t size)
    {
        {
            const std::lock_guard lock(m_mutex);
            for (const auto &segment : m_segments) {
                // Only the pool holds it: no image uses its pixels, and no one else can take it without the lock.
                if (segment.use_count() == 1 && segment->size >= size) {
                    return segment;
                }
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
        // Providing the pages in one call is much cheaper than the server faulting them in one by one.
        madvise(address, size, MADV_POPULATE_WRITE);
#endif
        auto segment = std::make_shared<SharedSegment>(id, static_cast<uint8_t *>(address), size);
        const std::lock_guard lock(m_mutex);
        m_segments.push_back(segment);
        return segment;
    }

    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_segments.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<SharedSegment>> m_segments;
};

namespace {

class X11ScreenGrabSession : public ScreenGrabSession
{
public:
    X11ScreenGrabSession(const QByteArray &displayName, std::shared_ptr<X11ScreenGrabber::SegmentPool> pool)
        : m_pool(std::move(pool))
    {
        int screenNumber = 0;
        m_connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            throw ScreenGrabError("Cannot connect to the X server to read the screen");
        }
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        auto roots = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNumber && roots.rem > 0; ++i) {
            xcb_screen_next(&roots);
        }
        m_screen = roots.data;
        if (!m_screen || !isSupportedFormat(setup, m_screen)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            throw ScreenGrabError("The screen's pixel format cannot be read");
        }
        const xcb_query_extension_reply_t *shm = xcb_get_extension_data(m_connection, &xcb_shm_id);
        m_shmAvailable = shm && shm->present;
        const xcb_query_extension_reply_t *shape = xcb_get_extension_data(m_connection, &xcb_shape_id);
        m_shapeAvailable = shape && shape->present;
    }

    ~X11ScreenGrabSession() override
    {
        restore();
        xcb_disconnect(m_connection);
    }

    X11ScreenGrabSession(const X11ScreenGrabSession &) = delete;
    X11ScreenGrabSession &operator=(const X11ScreenGrabSession &) = delete;

    bool concealWindows(const QList<quintptr> &windowIds) override
    {
        if (windowIds.isEmpty()) {
            return false;
        }
        if (!m_shapeAvailable) {
            Log::warning(QStringLiteral("⚠️ Pemo: the X server has no SHAPE extension; our windows stay in the "
                                        "screenshots"));
            return false;
        }
        const xcb_atom_t opacityAtom = internAtom("_NET_WM_WINDOW_OPACITY");
        for (const quintptr id : windowIds) {
            const auto window = static_cast<xcb_window_t>(id);
            Reply<xcb_shape_query_extents_reply_t> extents(
                xcb_shape_query_extents_reply(m_connection, xcb_shape_query_extents(m_connection, window), nullptr));
            if (!extents) {
                continue; // gone already
            }
            Concealed concealed { window, extents->bounding_shaped != 0, XCB_CLIP_ORDERING_UNSORTED, {}, opacityAtom,
                {} };
            if (concealed.wasShaped) {
                Reply<xcb_shape_get_rectangles_reply_t> shape(xcb_shape_get_rectangles_reply(
                    m_connection, xcb_shape_get_rectangles(m_connection, window, XCB_SHAPE_SK_BOUNDING), nullptr));
                if (!shape) {
                    continue;
                }
                concealed.ordering = shape->ordering;
                const xcb_rectangle_t *rectangles = xcb_shape_get_rectangles_rectangles(shape.get());
                concealed.rectangles.assign(
                    rectangles, rectangles + xcb_shape_get_rectangles_rectangles_length(shape.get()));
            }
            if (opacityAtom != XCB_NONE) {
                concealed.opacity = readOpacity(window, opacityAtom);
                // A compositor paints from the window's own pixmap and may not follow shape changes; a fully
                // transparent window is one it leaves out for certain.
                const uint32_t transparent = 0;
                xcb_change_property(
                    m_connection, XCB_PROP_MODE_REPLACE, window, opacityAtom, XCB_ATOM_CARDINAL, 32, 1, &transparent);
            }
            xcb_shape_rectangles(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                window, 0, 0, 0, nullptr);
            m_concealed.push_back(std::move(concealed));
        }
        sync();
        return !m_concealed.empty();
    }

    void restoreWindows() override { restore(); }

    QImage grab(const QRect &pixelRect) override
    {
        const QRect root(0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels);
        const QRect area = pixelRect.intersected(root);
        if (area.isEmpty()) {
            throw ScreenGrabError("The display lies outside the screen");
        }
        QImage image;
        if (m_shmAvailable) {
            image = grabShared(area);
        }
        if (image.isNull()) {
            image = grabPlain(area);
        }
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
    void restore()
    {
        if (m_concealed.empty()) {
            return;
        }
        for (const Concealed &concealed : m_concealed) {
            if (concealed.wasShaped) {
                xcb_shape_rectangles(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, concealed.ordering,
                    concealed.window, 0, 0, static_cast<uint32_t>(concealed.rectangles.size()),
                    concealed.rectangles.data());
            } else {
                xcb_shape_mask(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, concealed.window, 0, 0, XCB_NONE);
            }
            if (concealed.opacityAtom == XCB_NONE) {
                continue;
            }
            if (concealed.opacity) {
                const uint32_t opacity = *concealed.opacity;
                xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, concealed.window, concealed.opacityAtom,
                    XCB_ATOM_CARDINAL, 32, 1, &opacity);
            } else {
                xcb_delete_property(m_connection, concealed.window, concealed.opacityAtom);
            }
        }
        m_concealed.clear();
        sync();
    }

    struct Concealed {
        xcb_window_t window;
        bool wasShaped;
        uint8_t ordering;
        std::vector<xcb_rectangle_t> rectangles;
        xcb_atom_t opacityAtom;
        std::optional<uint32_t> opacity; // none: the window had no opacity of its own
    };

    xcb_atom_t internAtom(const char *name)
    {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    std::optional<uint32_t> readOpacity(xcb_window_t window, xcb_atom_t atom)
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
            return std::nullopt;
        }
        return *static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    }

    void sync()
    {
        Reply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // The server writes straight into a pooled segment that the returned image then holds: no copy of the
    // full-size pixels is made. Null when shared memory cannot be used here (a remote server, for one); the plain
    // request follows.
    QImage grabShared(const QRect &area)
    {
        const auto stride = static_cast<size_t>(area.width()) * 4;
        std::shared_ptr<SharedSegment> segment = m_pool->acquire(stride * static_cast<size_t>(area.height()));
        if (!segment) {
            m_shmAvailable = false;
            return {};
        }
        const xcb_shm_seg_t attached = xcb_generate_id(m_connection);
        Reply<xcb_generic_error_t> attachError(xcb_request_check(
            m_connection, xcb_shm_attach_checked(m_connection, attached, static_cast<uint32_t>(segment->id), 0)));
        if (attachError) {
            m_shmAvailable = false;
            return {};
        }
        xcb_generic_error_t *rawError = nullptr;
        Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(m_connection,
            xcb_shm_get_image(m_connection, m_screen->root, static_cast<int16_t>(area.x()),
                static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                static_cast<uint16_t>(area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, attached, 0),
            &rawError));
        Reply<xcb_generic_error_t> error(rawError);
        xcb_shm_detach(m_connection, attached);
        xcb_flush(m_connection);
        if (!reply || error) {
            throw ScreenGrabError("The X server refused to read the screen");
        }
        // Z-pixmap rows of 32-bit pixels are packed without padding; RGB32 ignores the unused byte. The image
        // keeps the segment from being reused until its last copy is gone.
        auto *holder = new std::shared_ptr<SharedSegment>(std::move(segment));
        return QImage((*holder)->address, area.width(), area.height(), static_cast<qsizetype>(stride),
            QImage::Format_RGB32, [](void *held) { delete static_cast<std::shared_ptr<SharedSegment> *>(held); },
            holder);
    }

    QImage grabPlain(const QRect &area)
    {
        xcb_generic_error_t *rawError = nullptr;
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, static_cast<int16_t>(area.x()),
                static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                static_cast<uint16_t>(area.height()), ~0u),
            &rawError));
        Reply<xcb_generic_error_t> error(rawError);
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

    std::shared_ptr<X11ScreenGrabber::SegmentPool> m_pool;
    xcb_connection_t *m_connection = nullptr;
    const xcb_screen_t *m_screen = nullptr;
    bool m_shmAvailable = false;
    bool m_shapeAvailable = false;
    std::vector<Concealed> m_concealed;
};

} // namespace

X11ScreenGrabber::X11ScreenGrabber(QByteArray displayName)
    : m_displayName(std::move(displayName))
    , m_pool(std::make_shared<SegmentPool>())
{
}

void X11ScreenGrabber::releaseWarmBuffers()
{
    m_pool->clear();
}

std::unique_ptr<ScreenGrabSession> X11ScreenGrabber::openSession()
{
    ++m_sessionCount;
    return std::make_unique<X11ScreenGrabSession>(m_displayName, m_pool);
}
