/*
 * Opens a connection of its own to the X server and refuses it when the server facts show no
 * screen or pixels that cannot be read. It then keeps on that connection what repeated captures
 * reuse. Shared-memory segments are found again by scanning for a free one that is large enough,
 * and are created only when none fits. The RENDER pictures of the root, of the fixed-size targets
 * and of one growing canvas are made on first use and live until the connection closes. Round
 * trips happen only where an answer is needed: attaching a segment, setting the root filter,
 * asking for the compositor, and sync.
 */
#include "platform/linux/X11GrabConnection.h"

#include "platform/ScreenGrabber.h"
#include "platform/linux/XcbReply.h"

#include <cstdlib>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

namespace {

// The RENDER filter name; its length goes out as sizeof minus one, 8, so the terminating NUL is
// not sent.
constexpr char bilinear[] = "bilinear";

} // namespace

X11GrabConnection::Segment::Segment(int segmentId, uint8_t *segmentAddress, size_t segmentSize)
    : id(segmentId)
    , address(segmentAddress)
    , size(segmentSize)
{
}

X11GrabConnection::Segment::~Segment()
{
    shmdt(address);
}

X11GrabConnection::X11GrabConnection(const QByteArray &displayName)
{
    int screenNumber = 0;
    // xcb_connect fills screenNumber from the display name (":0.1" gives 1) and always returns a
    // connection object, so the error paths below must still disconnect it.
    m_xcb = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (xcb_connection_has_error(m_xcb)) {
        xcb_disconnect(m_xcb);
        throw ScreenGrabError("Cannot connect to the X server to read the screen");
    }
    // Queried once here; every later call reads these facts without another round trip.
    m_facts = XcbServerFacts::query(m_xcb, screenNumber);
    if (m_facts.screen == nullptr || !m_facts.pixelsReadable) {
        xcb_disconnect(m_xcb);
        throw ScreenGrabError("The screen's pixel format cannot be read");
    }
}

X11GrabConnection::~X11GrabConnection()
{
    xcb_disconnect(m_xcb);
}

QRect X11GrabConnection::rootRect() const
{
    return QRect(0, 0, m_facts.screen->width_in_pixels, m_facts.screen->height_in_pixels);
}

std::shared_ptr<X11GrabConnection::Segment> X11GrabConnection::segment(size_t size)
{
    if (!sharedMemory()) {
        return nullptr;
    }
    // First fit, not best fit: with idle segments of 8 MB and 32 MB in that order, a 4 MB request
    // takes the 8 MB one.
    for (const auto &segment : m_segments) {
        // Only this list holds it: no image uses its pixels, and only the session holding the connection can take it.
        if (segment.use_count() == 1 && segment->size >= size) {
            return segment;
        }
    }
    // IPC_PRIVATE always makes a new segment, and 0600 limits it to this user.
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) {
        return nullptr;
    }
    void *address = shmat(id, nullptr, 0);
    // Marked for removal at once: the segment disappears with the last detach, even if we crash. Linux still lets
    // the server attach it by id until then.
    shmctl(id, IPC_RMID, nullptr);
    // shmat reports failure as (void *)-1, not as null.
    if (address == reinterpret_cast<void *>(-1)) {
        return nullptr;
    }
#ifdef MADV_POPULATE_WRITE
    // Providing the pages in one call is much cheaper than faulting them in one by one.
    madvise(address, size, MADV_POPULATE_WRITE);
#endif
    auto segment = std::make_shared<Segment>(id, static_cast<uint8_t *>(address), size);
    // The attach is checked at once, so a server that cannot reach our memory is noticed here. The
    // new segment is then dropped, which detaches it, and m_sharedMemoryWorks stays false, so
    // sharedMemory() is off for the rest of this connection.
    segment->attached = xcb_generate_id(m_xcb);
    XcbReply<xcb_generic_error_t> error(
        xcb_request_check(m_xcb, xcb_shm_attach_checked(m_xcb, segment->attached, static_cast<uint32_t>(id), 0)));
    if (error) {
        m_sharedMemoryWorks = false;
        return nullptr;
    }
    m_segments.push_back(segment);
    return segment;
}

xcb_render_picture_t X11GrabConnection::rootPicture()
{
    // The answer, XCB_NONE included, is cached after the first call, so a server that cannot scale
    // or filter is asked only once.
    if (m_rootPictureAsked) {
        return m_rootPicture;
    }
    m_rootPictureAsked = true;
    if (!m_facts.renderScales) {
        return XCB_NONE;
    }
    const xcb_render_picture_t picture = xcb_generate_id(m_xcb);
    // Without IncludeInferiors the picture would clip away the child windows and show only the
    // root's own background.
    const uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_render_create_picture(
        m_xcb, picture, root(), m_facts.rootFormat, XCB_RENDER_CP_SUBWINDOW_MODE, &includeInferiors);
    // At a whole halving, bilinear sampling is exactly the average of each 2x2 block.
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        m_xcb, xcb_render_set_picture_filter_checked(m_xcb, picture, sizeof(bilinear) - 1, bilinear, 0, nullptr)));
    // On failure m_rootPicture stays XCB_NONE, and because the call is already marked as asked,
    // later calls return none too.
    if (error) {
        return XCB_NONE;
    }
    m_rootPicture = picture;
    return m_rootPicture;
}

X11GrabConnection::Target X11GrabConnection::makeTarget(const QSize &size, int slot, bool filtered)
{
    // Both ids come from the client's own id range, so no round trip is needed.
    Target target { size, slot, xcb_generate_id(m_xcb), xcb_generate_id(m_xcb) };
    // X sends sizes as 16-bit values, so a width or height must stay at most 65535.
    xcb_create_pixmap(m_xcb, m_facts.screen->root_depth, target.pixmap, root(), static_cast<uint16_t>(size.width()),
        static_cast<uint16_t>(size.height()));
    // The picture uses the root's format, so the server stores drawn root content in this pixmap
    // in the root's own layout.
    xcb_render_create_picture(m_xcb, target.picture, target.pixmap, m_facts.rootFormat, 0, nullptr);
    if (filtered) {
        xcb_render_set_picture_filter(m_xcb, target.picture, sizeof(bilinear) - 1, bilinear, 0, nullptr);
    }
    return target;
}

void X11GrabConnection::freeTarget(const Target &target)
{
    // The picture refers to the pixmap, so the picture is freed first.
    xcb_render_free_picture(m_xcb, target.picture);
    xcb_free_pixmap(m_xcb, target.pixmap);
}

const X11GrabConnection::Target &X11GrabConnection::target(const QSize &size, int slot)
{
    // A target is identified by size and slot together, so two displays of the same size in
    // different slots get separate pictures.
    for (const Target &target : m_targets) {
        if (target.size == size && target.slot == slot) {
            return target;
        }
    }
    // Targets are created unfiltered; only the canvas gets the bilinear filter.
    m_targets.push_back(makeTarget(size, slot, false));
    return m_targets.back();
}

const X11GrabConnection::Target &X11GrabConnection::canvas(const QSize &size)
{
    // A canvas at least as large in both dimensions is reused as it is, even when it is much
    // larger.
    if (m_canvas.pixmap != XCB_NONE && m_canvas.size.width() >= size.width()
        && m_canvas.size.height() >= size.height()) {
        return m_canvas;
    }
    if (m_canvas.pixmap != XCB_NONE) {
        freeTarget(m_canvas);
    }
    // The canvas grows to the larger value of each dimension: a 1920x1080 canvas asked for
    // 1280x1440 becomes 1920x1440. At first m_canvas.size is an empty QSize of -1x-1, so the
    // requested size is taken whole.
    m_canvas = makeTarget(m_canvas.size.expandedTo(size), 0, true);
    return m_canvas;
}

xcb_get_selection_owner_cookie_t X11GrabConnection::askForCompositor()
{
    // This only sends the request; compositorRuns reads the reply, so other requests can go out in
    // between.
    return xcb_get_selection_owner(m_xcb, m_facts.compositorSelection);
}

bool X11GrabConnection::compositorRuns(xcb_get_selection_owner_cookie_t asked)
{
    XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(m_xcb, asked, nullptr));
    // A failed request gives a null reply, which counts as no compositor.
    return owner && owner->owner != XCB_WINDOW_NONE;
}

void X11GrabConnection::sync()
{
    // Replies arrive in request order, so once this reply is here the server has processed every
    // earlier request; the reply itself is thrown away.
    XcbReply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
}

void X11GrabConnection::discardEvents()
{
    // xcb delivers errors of unchecked requests through the same queue, so this loop drains both;
    // each one must be released with free().
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_xcb)) {
        std::free(event);
    }
}

void X11GrabConnection::watchDamage(std::chrono::milliseconds limit,
    const std::function<void(const xcb_damage_notify_event_t &)> &report, const std::function<bool()> &done)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    while (true) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_xcb)) {
            // Masking with 0x7f clears the bit the server sets on events sent with SendEvent, so
            // such copies match as well.
            if ((event->response_type & 0x7f) == m_facts.damageNotifyEvent) {
                report(*reinterpret_cast<const xcb_damage_notify_event_t *>(event));
            }
            std::free(event);
        }
        // done is tested only after the queue is drained, so every report that has already arrived
        // is delivered before returning.
        if (done() || xcb_connection_has_error(m_xcb)) {
            return;
        }
        // The remainder is rounded up, so less than a millisecond still waits 1 ms instead of
        // ending the watch early. Once the deadline has passed the count is 0 or less and the
        // watch ends.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return;
        }
        // Sleeps until the connection has data or the time runs out; either way the loop drains
        // the queue and checks again.
        pollfd descriptor { xcb_get_file_descriptor(m_xcb), POLLIN, 0 };
        ::poll(&descriptor, 1, int(left.count()));
    }
}
