#include "support/BuddyFrameTracker.h"

#include "platform/linux/XcbReply.h"
#include "support/ScreenPixels.h"

#include <QRgb>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace {

// The buddy's blue, also faint: its glyphs fade into one another (listening, waiting), and for a frame or two the
// one leaving and the one coming both show at about half their strength. Over the neutral desktop round the buddy
// a fifth of it still tints a pixel clearly blue; a frame without the buddy has none.
bool showsBuddyBlue(QRgb pixel)
{
    return ScreenPixels::isBuddyBlue(pixel)
        || (qBlue(pixel) - qRed(pixel) > 40 && qGreen(pixel) - qRed(pixel) > 15 && qBlue(pixel) > qGreen(pixel));
}

} // namespace

BuddyFrameTracker::BuddyFrameTracker(std::chrono::milliseconds interval)
    : m_interval(interval)
{
}

BuddyFrameTracker::~BuddyFrameTracker()
{
    stop();
}

void BuddyFrameTracker::lookAt(const QRect &rootArea)
{
    const std::lock_guard lock(m_mutex);
    m_area = rootArea;
    m_window = 0;
}

void BuddyFrameTracker::follow(quintptr window, const QRect &within)
{
    const std::lock_guard lock(m_mutex);
    m_window = window;
    m_within = within;
}

void BuddyFrameTracker::start()
{
    stop();
    {
        const std::lock_guard lock(m_mutex);
        m_looks.clear();
    }
    m_stopping = false;
    // The thread opens its own connection; looking begins once it is set up.
    std::mutex readyMutex;
    std::condition_variable ready;
    bool setUp = false;
    m_thread = std::thread([&] {
        if (m_realTimeWanted) {
            // The lowest real-time priority: ahead of every ordinary thread, and it sleeps between its looks.
            const sched_param lowest { sched_get_priority_min(SCHED_FIFO) };
            m_realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &lowest) == 0;
        }
        m_xcb = xcb_connect(nullptr, nullptr);
        bool usable = !xcb_connection_has_error(m_xcb);
        if (usable) {
            const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
            m_root = screen->root;
            m_rootRect = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
            const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_xcb, &xcb_damage_id);
            XcbReply<xcb_damage_query_version_reply_t> version(damage && damage->present
                    ? xcb_damage_query_version_reply(m_xcb, xcb_damage_query_version(m_xcb, 1, 1), nullptr)
                    : nullptr);
            usable = version != nullptr && screen->root_depth >= 24;
            if (usable) {
                m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
                m_damage = xcb_generate_id(m_xcb);
                xcb_damage_create(m_xcb, m_damage, m_root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
            }
        }
        {
            const std::lock_guard lock(readyMutex);
            m_available = usable;
            setUp = true;
        }
        ready.notify_all();
        if (usable) {
            run();
        }
        xcb_disconnect(m_xcb);
        m_xcb = nullptr;
    });
    std::unique_lock lock(readyMutex);
    ready.wait(lock, [&] { return setUp; });
}

void BuddyFrameTracker::stop()
{
    m_stopping = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::vector<BuddyFrameTracker::Look> BuddyFrameTracker::looks() const
{
    const std::lock_guard lock(m_mutex);
    return m_looks;
}

int BuddyFrameTracker::emptyFrames(const std::vector<Look> &looks)
{
    std::set<quint64> empty;
    for (const Look &look : looks) {
        if (!look.buddyShown) {
            empty.insert(look.frame);
        }
    }
    return int(empty.size());
}

double BuddyFrameTracker::longestIntervalMs(const std::vector<Look> &looks)
{
    double longest = 0;
    for (size_t i = 1; i < looks.size(); ++i) {
        longest = std::max(longest, std::chrono::duration<double, std::milli>(looks[i].at - looks[i - 1].at).count());
    }
    return longest;
}

void BuddyFrameTracker::run()
{
    quint64 frame = 0;
    QRect looked;
    // Where the screen changed since the last look, and where the buddy was seen last: on a busy machine the
    // compositor can show the window some moves behind where the server has it, and the buddy is then on the screen
    // where it was last seen or where the compositor drew since, not where the window is.
    QRect repainted;
    QRect seen;
    Clock::time_point lastLook;
    bool changed = true;
    while (!m_stopping) {
        const QRect watched = watchedArea();
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_xcb)) {
            if ((event->response_type & 0x7f) == m_damageEvent) {
                const auto *notify = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
                const QRect area = QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height)
                    & (watched.isEmpty() ? m_rootRect : watched);
                if (!area.isEmpty()) {
                    repainted |= area;
                    changed = true;
                }
            }
            std::free(event);
        }
        const Clock::time_point now = Clock::now();
        if (changed || now - lastLook >= m_interval) {
            frame += changed ? 1 : 0;
            changed = false;
            lastLook = now;
            // A read reaching past the root window would be refused.
            looked = areaNow(repainted | seen.adjusted(-8, -8, 8, 8)) & m_rootRect;
            repainted = QRect();
            const QRect buddy = looked.isEmpty() ? QRect() : buddyIn(looked);
            seen = buddy.isEmpty() ? seen : buddy;
            const bool windowHeldIt = buddy.isEmpty() && windowHoldsBuddy();
            const std::lock_guard lock(m_mutex);
            m_looks.push_back({ now, !buddy.isEmpty(), buddy, frame, windowHeldIt });
            continue; // what changed while looking is taken in before the next look
        }
        if (xcb_connection_has_error(m_xcb)) {
            return;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_interval - (now - lastLook));
        pollfd descriptor { xcb_get_file_descriptor(m_xcb), POLLIN, 0 };
        ::poll(&descriptor, 1, int(std::max<qint64>(1, left.count())));
    }
}

QRect BuddyFrameTracker::watchedArea() const
{
    const std::lock_guard lock(m_mutex);
    return m_window == 0 ? m_area : m_within;
}

QRect BuddyFrameTracker::areaNow(const QRect &alsoThere)
{
    quintptr window = 0;
    QRect within;
    {
        const std::lock_guard lock(m_mutex);
        if (m_window == 0) {
            return m_area;
        }
        window = m_window;
        within = m_within;
    }
    const auto id = xcb_window_t(window);
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(m_xcb, xcb_get_geometry(m_xcb, id), nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(m_xcb, xcb_translate_coordinates(m_xcb, id, m_root, 0, 0), nullptr));
    if (!geometry || !origin) {
        return (m_lastWindowArea | alsoThere) & within;
    }
    const QRect now(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    // Room for a move between asking where the window is and reading the screen there.
    const QRect area
        = (now | (m_lastWindowArea.isEmpty() ? now : m_lastWindowArea)).adjusted(-64, -64, 64, 64) | alsoThere;
    m_lastWindowArea = now;
    return area & within;
}

bool BuddyFrameTracker::windowHoldsBuddy()
{
    quintptr window = 0;
    {
        const std::lock_guard lock(m_mutex);
        window = m_window;
    }
    if (window == 0) {
        return false;
    }
    const auto id = xcb_window_t(window);
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(m_xcb, xcb_get_geometry(m_xcb, id), nullptr));
    // A redirected window's pixels, premultiplied: a transparent pixel is 0, which is no blue.
    return geometry && !buddyIn(QRect(0, 0, geometry->width, geometry->height), id).isEmpty();
}

QRect BuddyFrameTracker::buddyIn(const QRect &area, quint32 drawable)
{
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(m_xcb,
        xcb_get_image(m_xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable == 0 ? m_root : drawable,
            static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
            static_cast<uint16_t>(area.height()), ~0u),
        nullptr));
    const auto pixels = static_cast<size_t>(area.width()) * static_cast<size_t>(area.height());
    if (!image || image->depth < 24 || static_cast<size_t>(xcb_get_image_data_length(image.get())) < pixels * 4) {
        return {};
    }
    // 32 bits a pixel, rows unpadded: 0x00RRGGBB in the server's (little-endian) order, as QRgb has it.
    const auto *data = reinterpret_cast<const quint32 *>(xcb_get_image_data(image.get()));
    int left = area.width();
    int right = -1;
    int top = area.height();
    int bottom = -1;
    for (int y = 0; y < area.height(); ++y) {
        const quint32 *line = data + static_cast<size_t>(y) * static_cast<size_t>(area.width());
        for (int x = 0; x < area.width(); ++x) {
            if (showsBuddyBlue(QRgb(line[x]))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return {};
    }
    return QRect(QPoint(left, top), QPoint(right, bottom)).translated(area.topLeft());
}
