#include "platform/linux/X11ScreenGrabSession.h"

#include "platform/linux/X11GrabConnectionKeeper.h"
#include "platform/linux/XcbBackdrop.h"
#include "platform/linux/XcbOffscreenBeneath.h"
#include "platform/linux/XcbRectangles.h"

#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {

constexpr char bilinear[] = "bilinear";
// Room composed round a display's picture: bilinear samples at its edges reach a pixel beyond.
constexpr int composedMargin = 2;

xcb_render_fixed_t toFixed(double value)
{
    return static_cast<xcb_render_fixed_t>(std::lround(value * 65536.0));
}

// The transform that samples `pixelRect` of a picture at the pixel centres of a picture of `size`.
xcb_render_transform_t scaling(const QRect &pixelRect, const QSize &size, QPoint origin = {})
{
    return { toFixed(double(pixelRect.width()) / size.width()), 0, toFixed(pixelRect.x() - origin.x()), 0,
        toFixed(double(pixelRect.height()) / size.height()), toFixed(pixelRect.y() - origin.y()), 0, 0, toFixed(1) };
}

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

} // namespace

X11ScreenGrabSession::X11ScreenGrabSession(std::shared_ptr<X11GrabConnectionKeeper> keeper, bool isWarmUp)
    : m_keeper(std::move(keeper))
    , m_connection(m_keeper->borrow(m_isKept, isWarmUp))
{
}

X11ScreenGrabSession::~X11ScreenGrabSession()
{
    // Our windows go back, and what was kept for the pictures goes, before anyone else may use the connection.
    m_concealment.reset();
    m_offscreen.reset();
    m_backdrop.reset();
    // Errors of requests nobody waited for (a window beneath gone meanwhile) are of no use to the next session.
    m_connection->discardEvents();
    if (m_isKept) {
        m_keeper->giveBack(std::move(m_connection));
    }
}

QSize X11ScreenGrabSession::pictureSize(const QRect &pixelRect, const QSize &size) const
{
    if (size.isEmpty() || size == pixelRect.size() || !m_connection->sharedMemory()
        || m_connection->rootPicture() == XCB_NONE) {
        return pixelRect.size();
    }
    return size;
}

std::optional<int> X11ScreenGrabSession::plannedSlot(const QRect &area, const QSize &size) const
{
    int slot = 0;
    for (const GrabArea &planned : m_planned) {
        if (pictureSize(planned.pixelRect, planned.size) != size) {
            continue;
        }
        if (planned.pixelRect == area) {
            return slot;
        }
        ++slot;
    }
    return std::nullopt;
}

bool X11ScreenGrabSession::leaveOutWindows(const QList<ConcealedWindow> &windows, const QList<GrabArea> &areas)
{
    m_planned = areas;
    if (windows.isEmpty()) {
        return false;
    }
    bool compositing = false;
    std::vector<XcbWindowConcealment::Window> own = askAbout(windows, compositing);
    std::vector<XcbBackdrop::LeftOut> leftOut;
    leftOut.reserve(own.size());
    for (const XcbWindowConcealment::Window &window : own) {
        leftOut.push_back({ window.window, window.shown });
    }
    if (compositing) {
        m_backdrop = XcbBackdrop::prepare(m_connection->xcb(), m_connection->facts(), leftOut);
        if (m_backdrop) {
            return false;
        }
    } else {
        m_offscreen = XcbOffscreenBeneath::start(*m_connection, leftOut);
        if (m_offscreen) {
            return true;
        }
    }
    m_concealment = std::make_unique<XcbWindowConcealment>(*m_connection);
    return m_concealment->conceal(own, compositing);
}

std::vector<XcbWindowConcealment::Window> X11ScreenGrabSession::askAbout(
    const QList<ConcealedWindow> &windows, bool &compositing)
{
    xcb_connection_t *const xcb = m_connection->xcb();
    const XcbServerFacts &facts = m_connection->facts();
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
    asked.reserve(size_t(windows.size()));
    for (const ConcealedWindow &own : windows) {
        const auto window = static_cast<xcb_window_t>(own.id);
        Asked question { window, own.paintedPart, std::nullopt, xcb_get_geometry(xcb, window),
            xcb_translate_coordinates(xcb, window, m_connection->root(), 0, 0), std::nullopt };
        if (facts.shape) {
            question.extents = xcb_shape_query_extents(xcb, window);
        }
        if (facts.opacityAtom != XCB_NONE) {
            question.opacity = xcb_get_property(xcb, 0, window, facts.opacityAtom, XCB_ATOM_CARDINAL, 0, 1);
        }
        asked.push_back(question);
    }
    compositing = m_connection->compositorRuns(m_connection->askForCompositor());
    std::vector<XcbWindowConcealment::Window> own;
    own.reserve(asked.size());
    for (const Asked &window : asked) {
        XcbWindowConcealment::Window known { window.window, window.paintedPart,
            XcbReply<xcb_shape_query_extents_reply_t>(
                window.extents ? xcb_shape_query_extents_reply(xcb, *window.extents, nullptr) : nullptr),
            XcbReply<xcb_get_geometry_reply_t>(xcb_get_geometry_reply(xcb, window.geometry, nullptr)),
            XcbReply<xcb_translate_coordinates_reply_t>(xcb_translate_coordinates_reply(xcb, window.position, nullptr)),
            XcbReply<xcb_get_property_reply_t>(
                window.opacity ? xcb_get_property_reply(xcb, *window.opacity, nullptr) : nullptr),
            {} };
        if (!known.geometry || !known.position || (facts.shape && !known.extents)) {
            continue; // gone already
        }
        known.shown = shownPart(known, compositing);
        own.push_back(std::move(known));
    }
    return own;
}

// Where a window of ours shows on the screen, in root pixels: the part it paints when a compositor blends it, the
// extents of its shape, or all of it; nothing when it is fully transparent.
QRegion X11ScreenGrabSession::shownPart(const XcbWindowConcealment::Window &window, bool compositing) const
{
    if (XcbWindowConcealment::opacityValue(window.opacity.get()) == 0u) {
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
    return QRegion(inWindow.translated(window.position->dst_x, window.position->dst_y)) & m_connection->rootRect();
}

bool X11ScreenGrabSession::waitForRepaint(std::chrono::milliseconds limit, std::chrono::milliseconds unseenLimit)
{
    if (m_offscreen) {
        m_offscreen->waitForRepaint(unseenLimit);
        return true;
    }
    return m_concealment && m_concealment->waitForRepaint(limit);
}

void X11ScreenGrabSession::restoreWindows()
{
    if (!m_offscreen && !m_concealment) {
        return;
    }
    // Asked now, so that nothing waits for the server while it holds everyone else off.
    (void)m_connection->rootPicture();
    const auto takePictures = [this] {
        takePlannedPictures();
    };
    if (m_offscreen) {
        m_offscreen->keep(takePictures);
    } else {
        m_concealment->restore(takePictures);
    }
}

const std::vector<XcbKeptPart> *X11ScreenGrabSession::keptParts() const
{
    if (m_offscreen) {
        return &m_offscreen->kept();
    }
    return m_concealment ? &m_concealment->kept() : nullptr;
}

void X11ScreenGrabSession::takePlannedPictures()
{
    xcb_connection_t *const xcb = m_connection->xcb();
    const QRect root = m_connection->rootRect();
    for (const GrabArea &planned : std::as_const(m_planned)) {
        const QSize size = pictureSize(planned.pixelRect, planned.size);
        const X11GrabConnection::Target &target
            = m_connection->target(size, plannedSlot(planned.pixelRect, size).value_or(0));
        if (size != planned.pixelRect.size()) {
            const xcb_render_picture_t source = m_connection->rootPicture();
            xcb_render_set_picture_transform(xcb, source, scaling(planned.pixelRect, size));
            xcb_render_composite(xcb, XCB_RENDER_PICT_OP_SRC, source, XCB_NONE, target.picture, 0, 0, 0, 0, 0, 0,
                static_cast<uint16_t>(size.width()), static_cast<uint16_t>(size.height()));
            composeKeptParts(planned.pixelRect, size, target.picture, QRect(QPoint(), size));
            continue;
        }
        // At full size: the screen's pixels, black beyond the root window, then what lay beneath our windows.
        const xcb_gcontext_t gc = xcb_generate_id(xcb);
        const uint32_t values[] = { 0, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0 };
        xcb_create_gc(
            xcb, gc, target.pixmap, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
        const xcb_rectangle_t whole = xcbRect(QRect(QPoint(), size));
        xcb_poly_fill_rectangle(xcb, target.pixmap, gc, 1, &whole);
        const QRect onScreen = planned.pixelRect & root;
        if (!onScreen.isEmpty()) {
            const QPoint at = onScreen.topLeft() - planned.pixelRect.topLeft();
            xcb_copy_area(xcb, m_connection->root(), target.pixmap, gc, static_cast<int16_t>(onScreen.x()),
                static_cast<int16_t>(onScreen.y()), static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()),
                static_cast<uint16_t>(onScreen.width()), static_cast<uint16_t>(onScreen.height()));
        }
        xcb_free_gc(xcb, gc);
        putKeptParts(target.pixmap, planned.pixelRect);
    }
    m_plannedTaken = true;
}

// Copies what lay beneath our windows over their places in `drawable`, which holds `area` of the root window.
void X11ScreenGrabSession::putKeptParts(xcb_drawable_t drawable, const QRect &area)
{
    xcb_connection_t *const xcb = m_connection->xcb();
    const xcb_gcontext_t gc = xcb_generate_id(xcb);
    const uint32_t noExposures = 0;
    xcb_create_gc(xcb, gc, drawable, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    for (const XcbKeptPart &part : *keptParts()) {
        const QRect common = part.area & area;
        if (common.isEmpty()) {
            continue;
        }
        const QPoint from = common.topLeft() - part.area.topLeft();
        const QPoint to = common.topLeft() - area.topLeft();
        xcb_copy_area(xcb, part.pixmap, drawable, gc, static_cast<int16_t>(from.x()), static_cast<int16_t>(from.y()),
            static_cast<int16_t>(to.x()), static_cast<int16_t>(to.y()), static_cast<uint16_t>(common.width()),
            static_cast<uint16_t>(common.height()));
    }
    xcb_free_gc(xcb, gc);
}

// Puts what lay beneath our windows over their places in a picture that `target` holds, scaled from `pixelRect` of
// the root window to `size`, within `band` of it. A part gives the picture's pixels whose samples it holds wholly,
// sampled as the root window is, so they meet their neighbours seamlessly.
void X11ScreenGrabSession::composeKeptParts(
    const QRect &pixelRect, const QSize &size, xcb_render_picture_t target, const QRect &band)
{
    xcb_connection_t *const xcb = m_connection->xcb();
    for (const XcbKeptPart &part : *keptParts()) {
        if (part.picture == XCB_NONE) {
            continue;
        }
        const QRect pixels = scaledPixelsWithin(part.area, pixelRect, size, m_connection->rootRect()) & band;
        if (pixels.isEmpty()) {
            continue;
        }
        xcb_render_set_picture_filter(xcb, part.picture, sizeof(bilinear) - 1, bilinear, 0, nullptr);
        xcb_render_set_picture_transform(xcb, part.picture, scaling(pixelRect, size, part.area.topLeft()));
        xcb_render_composite(xcb, XCB_RENDER_PICT_OP_SRC, part.picture, XCB_NONE, target,
            static_cast<int16_t>(pixels.x()), static_cast<int16_t>(pixels.y()), 0, 0, static_cast<int16_t>(pixels.x()),
            static_cast<int16_t>(pixels.y()), static_cast<uint16_t>(pixels.width()),
            static_cast<uint16_t>(pixels.height()));
    }
}

const X11GrabConnection::Target &X11ScreenGrabSession::composed(const QRect &area)
{
    // With the pixels round it, which a scaled picture's edge samples as it does on the screen.
    const QRect painted = area.adjusted(-composedMargin, -composedMargin, composedMargin, composedMargin);
    const X11GrabConnection::Target &canvas = m_connection->canvas(painted.size());
    m_backdrop->paint(canvas.picture, painted);
    return canvas;
}

QImage X11ScreenGrabSession::grab(const QRect &pixelRect)
{
    const QRect root = m_connection->rootRect();
    if (!pixelRect.intersects(root)) {
        throw ScreenGrabError("The display lies outside the screen");
    }
    if (m_backdrop) {
        return read(composed(pixelRect).pixmap, QRect(QPoint(composedMargin, composedMargin), pixelRect.size()));
    }
    if (const std::optional<int> slot = plannedSlot(pixelRect, pixelRect.size()); slot && m_plannedTaken) {
        return read(m_connection->target(pixelRect.size(), *slot).pixmap, QRect(QPoint(), pixelRect.size()));
    }
    const QRect area = pixelRect & root;
    QImage image = read(m_connection->root(), area);
    if (const std::vector<XcbKeptPart> *kept = keptParts(); kept && !kept->empty()) {
        // Beyond the pictures taken together with what lay beneath our windows: that is put over their places.
        for (const XcbKeptPart &part : *kept) {
            const QRect common = part.area & area;
            if (common.isEmpty()) {
                continue;
            }
            const QImage beneath = readPlain(part.pixmap, common.translated(-part.area.topLeft()));
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(common.topLeft() - area.topLeft(), beneath);
        }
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

QImage X11ScreenGrabSession::grabScaled(const QRect &pixelRect, const QSize &size)
{
    const QSize made = pictureSize(pixelRect, size);
    if (made == pixelRect.size()) {
        return grab(pixelRect);
    }
    const std::optional<int> slot = plannedSlot(pixelRect, made);
    if (m_backdrop) {
        const X11GrabConnection::Target &canvas = composed(pixelRect);
        return scaleInBands(canvas.picture, QRect(QPoint(composedMargin, composedMargin), pixelRect.size()), made,
            slot.value_or(-1), made.height(), false);
    }
    if (slot && m_plannedTaken) {
        return read(m_connection->target(made, *slot).pixmap, QRect(QPoint(), made));
    }
    return scaleInBands(
        m_connection->rootPicture(), pixelRect, made, slot.value_or(-1), made.height(), keptParts() != nullptr);
}

QImage X11ScreenGrabSession::scaleInBands(xcb_render_picture_t source, const QRect &pixelRect, const QSize &size,
    int slot, int bandRows, bool withKeptParts, X11GrabConnectionKeeper *pacedBy)
{
    xcb_connection_t *const xcb = m_connection->xcb();
    const X11GrabConnection::Target &target = m_connection->target(size, slot);
    const auto stride = static_cast<size_t>(size.width()) * 4;
    std::shared_ptr<X11GrabConnection::Segment> segment
        = m_connection->segment(stride * static_cast<size_t>(size.height()));
    // The server samples the source at the destination's pixel centres mapped through this transform, so only the
    // scaled pixels cross into our memory; beyond the root window it reads transparent, which is black.
    xcb_render_set_picture_transform(xcb, source, scaling(pixelRect, size));
    const auto width = static_cast<uint16_t>(size.width());
    for (int top = 0; top < size.height(); top += bandRows) {
        const auto bandStarted = std::chrono::steady_clock::now();
        const auto y = static_cast<int16_t>(top);
        const auto rows = static_cast<uint16_t>(std::min(bandRows, size.height() - top));
        const xcb_void_cookie_t composed = xcb_render_composite_checked(
            xcb, XCB_RENDER_PICT_OP_SRC, source, XCB_NONE, target.picture, 0, y, 0, 0, 0, y, width, rows);
        if (withKeptParts) {
            composeKeptParts(pixelRect, size, target.picture, QRect(0, top, size.width(), rows));
        }
        if (segment) {
            xcb_generic_error_t *rawError = nullptr;
            XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(xcb,
                xcb_shm_get_image(xcb, target.pixmap, 0, y, width, rows, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                    segment->attached, static_cast<uint32_t>(stride * static_cast<size_t>(top))),
                &rawError));
            XcbReply<xcb_generic_error_t> error(rawError);
            if (!reply || error) {
                throw ScreenGrabError("The X server refused to read the screen");
            }
        }
        // Its answer came before the image's (or comes now), so this asks the server nothing more.
        XcbReply<xcb_generic_error_t> refused(xcb_request_check(xcb, composed));
        if (refused) {
            throw ScreenGrabError("The X server refused to scale the screen");
        }
        if (pacedBy && !pacedBy->rest(std::chrono::steady_clock::now() - bandStarted)) {
            pacedBy = nullptr;
        }
    }
    if (!segment) {
        return readPlain(target.pixmap, QRect(QPoint(), size));
    }
    return holdingSegment(std::move(segment), size, stride);
}

QImage X11ScreenGrabSession::read(xcb_drawable_t drawable, const QRect &area)
{
    QImage image;
    if (m_connection->sharedMemory()) {
        image = readShared(drawable, area);
    }
    return image.isNull() ? readPlain(drawable, area) : image;
}

// The server writes straight into a segment that the returned image then holds: no copy of the full-size pixels is
// made. Null when shared memory cannot be used; the plain request follows.
QImage X11ScreenGrabSession::readShared(xcb_drawable_t drawable, const QRect &area)
{
    const auto stride = static_cast<size_t>(area.width()) * 4;
    std::shared_ptr<X11GrabConnection::Segment> segment
        = m_connection->segment(stride * static_cast<size_t>(area.height()));
    if (!segment) {
        return {};
    }
    xcb_connection_t *const xcb = m_connection->xcb();
    xcb_generic_error_t *rawError = nullptr;
    XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(xcb,
        xcb_shm_get_image(xcb, drawable, static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
            static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
            segment->attached, 0),
        &rawError));
    XcbReply<xcb_generic_error_t> error(rawError);
    if (!reply || error) {
        throw ScreenGrabError("The X server refused to read the screen");
    }
    return holdingSegment(std::move(segment), area.size(), stride);
}

// The segment's pixels as an image. Z-pixmap rows of 32-bit pixels are packed without padding; RGB32 ignores the
// unused byte. The image keeps the segment from being reused until its last copy is gone.
QImage X11ScreenGrabSession::holdingSegment(
    std::shared_ptr<X11GrabConnection::Segment> segment, const QSize &size, size_t stride)
{
    auto *holder = new std::shared_ptr<X11GrabConnection::Segment>(std::move(segment));
    return QImage((*holder)->address, size.width(), size.height(), static_cast<qsizetype>(stride), QImage::Format_RGB32,
        [](void *held) { delete static_cast<std::shared_ptr<X11GrabConnection::Segment> *>(held); }, holder);
}

QImage X11ScreenGrabSession::readPlain(xcb_drawable_t drawable, const QRect &area)
{
    xcb_connection_t *const xcb = m_connection->xcb();
    xcb_generic_error_t *rawError = nullptr;
    XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(xcb,
        xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(area.x()),
            static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()),
            ~0u),
        &rawError));
    XcbReply<xcb_generic_error_t> error(rawError);
    const auto stride = static_cast<size_t>(area.width()) * 4;
    if (!reply || error
        || static_cast<size_t>(xcb_get_image_data_length(reply.get())) < stride * static_cast<size_t>(area.height())) {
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

void X11ScreenGrabSession::warmUp(const QList<GrabArea> &areas)
{
    m_planned = areas;
    std::vector<QImage> images;
    QSize largest;
    for (const GrabArea &area : areas) {
        const QSize size = pictureSize(area.pixelRect, area.size);
        if (size == area.pixelRect.size()) {
            images.push_back(grab(area.pixelRect));
        } else {
            images.push_back(scaleInBands(m_connection->rootPicture(), area.pixelRect, size,
                plannedSlot(area.pixelRect, size).value_or(-1), 32, false, m_keeper.get()));
        }
        touchPages(images.back());
        largest = largest.expandedTo(area.pixelRect.size() + QSize(2 * composedMargin, 2 * composedMargin));
    }
    if (!largest.isEmpty() && m_connection->facts().renderFills
        && m_connection->compositorRuns(m_connection->askForCompositor())) {
        warmCanvas(largest);
    }
    m_planned.clear();
}

void X11ScreenGrabSession::warmCanvas(const QSize &size)
{
    xcb_connection_t *const xcb = m_connection->xcb();
    const X11GrabConnection::Target &canvas = m_connection->canvas(size);
    static constexpr int bandRows = 64;
    X11GrabConnectionKeeper *pacedBy = m_keeper.get();
    for (int top = 0; top < canvas.size.height(); top += bandRows) {
        const auto bandStarted = std::chrono::steady_clock::now();
        const xcb_render_color_t black { 0, 0, 0, 0xffff };
        const xcb_rectangle_t band
            = xcbRect(QRect(0, top, canvas.size.width(), std::min(bandRows, canvas.size.height() - top)));
        xcb_render_fill_rectangles(xcb, XCB_RENDER_PICT_OP_SRC, canvas.picture, black, 1, &band);
        m_connection->sync();
        if (pacedBy && !pacedBy->rest(std::chrono::steady_clock::now() - bandStarted)) {
            pacedBy = nullptr;
        }
    }
}
