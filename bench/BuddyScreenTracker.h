#pragma once

// The buddy on the screen as a person sees it, from outside the process: a thread of the probe with an X connection
// of its own looks at the watched display after every change the X server reports there (DAMAGE on the root window:
// each frame a compositor puts on the screen, each drawing of a window without one) and at least every 8 ms besides,
// with one request a look: the area round where the buddy was seen last, together with everything drawn since the
// last look, read into shared memory (MIT-SHM). A look that comes more than 16 ms after the one before is counted
// (a machine that holds the thread back), so a figure never hides how often the screen was looked at.
// The buddy is recognised as the buddy, not as any bluish pixel: at least 16 pixels of at least half the buddy's blue
// over the neutral grey desktop, inside one square of a glyph's size (64 px). Every glyph of the buddy (its icon, the
// listening bars, the waiting ring, the waving, bored and connecting loops) is that blue; a glyph faded below half,
// a shadow or a tint is not the buddy.

#include <QRect>
#include <QRgb>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <vector>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

class BuddyScreenTracker
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds interval { 8 };
    static constexpr std::chrono::milliseconds longestGap { 16 };
    static constexpr int glyphSquare = 64;
    static constexpr int leastPixels = 16;

    struct Look {
        Clock::time_point at; // when the screen was read
        bool buddyShown = false;
        QRect buddy; // the buddy's pixels, root coordinates
        // Changes the server reported before this look; looks with the same number saw the same frame.
        quint64 frame = 0;
    };

    // Watches `display` (root coordinates) of the X server in $DISPLAY.
    explicit BuddyScreenTracker(const QRect &display)
        : m_display(display)
    {
        m_xcb = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_xcb)) {
            m_unavailable = "no X server";
            return;
        }
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
        m_root = screen->root;
        if (screen->root_depth < 24
            || !QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels).contains(display)) {
            m_unavailable = "the root window is not a 24-bit screen holding the watched display";
            return;
        }
        const xcb_query_extension_reply_t *shm = xcb_get_extension_data(m_xcb, &xcb_shm_id);
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_xcb, &xcb_damage_id);
        if (shm == nullptr || !shm->present || damage == nullptr || !damage->present) {
            m_unavailable = "the X server lacks MIT-SHM or DAMAGE";
            return;
        }
        std::free(xcb_damage_query_version_reply(m_xcb, xcb_damage_query_version(m_xcb, 1, 1), nullptr));
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        // Room for the whole display, the most a look reads.
        m_bytes = size_t(display.width()) * size_t(display.height()) * 4;
        m_shmId = shmget(IPC_PRIVATE, m_bytes, IPC_CREAT | 0600);
        m_pixels = m_shmId < 0 ? nullptr : static_cast<const quint32 *>(shmat(m_shmId, nullptr, SHM_RDONLY));
        if (m_pixels == reinterpret_cast<const quint32 *>(-1) || m_pixels == nullptr) {
            m_pixels = nullptr;
            m_unavailable = "no shared memory segment";
            return;
        }
        m_segment = xcb_generate_id(m_xcb);
        xcb_generic_error_t *error
            = xcb_request_check(m_xcb, xcb_shm_attach_checked(m_xcb, m_segment, uint32_t(m_shmId), 0));
        // Attached, the segment goes when both sides let go of it.
        shmctl(m_shmId, IPC_RMID, nullptr);
        if (error != nullptr) {
            std::free(error);
            m_unavailable = "the X server cannot attach the shared memory segment (is it on another machine?)";
        }
    }

    ~BuddyScreenTracker()
    {
        stop();
        if (m_pixels != nullptr) {
            shmdt(m_pixels);
        }
        xcb_disconnect(m_xcb);
    }

    BuddyScreenTracker(const BuddyScreenTracker &) = delete;
    BuddyScreenTracker &operator=(const BuddyScreenTracker &) = delete;

    // Why it cannot look; empty when it can.
    const std::string &unavailable() const { return m_unavailable; }

    // Whether the looking thread asks to run ahead of ordinary threads (where the system lets it): on a loaded machine
    // its looks then keep their pace. Before start(); whether it was granted once started.
    void setRealTimePriority(bool wanted) { m_realTimeWanted = wanted; }
    bool hasRealTimePriority() const { return m_realTime; }

    // Forgets the looks so far and looks until stop(); the first look reads the whole display.
    void start()
    {
        stop();
        if (!m_unavailable.empty()) {
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_looks.clear();
        }
        m_stopping = false;
        m_failedReads = 0;
        m_damage = xcb_generate_id(m_xcb);
        xcb_damage_create(m_xcb, m_damage, m_root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(m_xcb);
        m_thread = std::thread([this] { run(); });
    }

    void stop()
    {
        m_stopping = true;
        if (m_thread.joinable()) {
            m_thread.join();
            xcb_damage_destroy(m_xcb, m_damage);
            xcb_flush(m_xcb);
        }
    }

    // Reads the server refused since start(); none on a set-up that is what it claims.
    int failedReads() const { return m_failedReads; }

    std::vector<Look> looks() const
    {
        const std::lock_guard lock(m_mutex);
        return m_looks;
    }

    // The last look, for waits on the probe's main thread.
    std::optional<Look> lastLook() const
    {
        const std::lock_guard lock(m_mutex);
        return m_looks.empty() ? std::nullopt : std::optional<Look>(m_looks.back());
    }

    // A pixel of at least half the buddy's blue (#1FAFFF) over the neutral grey desktop, also where the glyph's
    // shadow darkens it.
    static bool isBuddyPixel(QRgb pixel)
    {
        const int red = qRed(pixel);
        return qBlue(pixel) - red >= 100 && qGreen(pixel) - red >= 60 && qBlue(pixel) >= 170;
    }

    // Where the buddy is among `pixels` (32 bits a pixel, 0x00RRGGBB, `width` a row) of the screen's `area`: the
    // glyph-sized square that holds the most buddy pixels, when it holds enough of them.
    static std::optional<QRect> buddyIn(const quint32 *pixels, const QRect &area)
    {
        // Buddy pixels counted in cells of a quarter square; the best square is four by four cells.
        constexpr int cell = glyphSquare / 4;
        const int columns = (area.width() + cell - 1) / cell;
        const int rows = (area.height() + cell - 1) / cell;
        std::vector<int> counts(size_t(columns) * size_t(rows), 0);
        int total = 0;
        for (int y = 0; y < area.height(); ++y) {
            const quint32 *line = pixels + size_t(y) * size_t(area.width());
            for (int x = 0; x < area.width(); ++x) {
                if (isBuddyPixel(QRgb(line[x]))) {
                    ++counts[size_t(y / cell) * size_t(columns) + size_t(x / cell)];
                    ++total;
                }
            }
        }
        if (total < leastPixels) {
            return std::nullopt;
        }
        int best = 0;
        QRect bestCells;
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                int sum = 0;
                for (int r = row; r < std::min(rows, row + 4); ++r) {
                    for (int c = column; c < std::min(columns, column + 4); ++c) {
                        sum += counts[size_t(r) * size_t(columns) + size_t(c)];
                    }
                }
                if (sum > best) {
                    best = sum;
                    bestCells = QRect(column * cell, row * cell, 4 * cell, 4 * cell);
                }
            }
        }
        if (best < leastPixels) {
            return std::nullopt;
        }
        // The buddy's own bounds inside that square.
        const QRect square = bestCells & QRect(QPoint(), area.size());
        int left = square.right();
        int right = square.left();
        int top = square.bottom();
        int bottom = square.top();
        for (int y = square.top(); y <= square.bottom(); ++y) {
            const quint32 *line = pixels + size_t(y) * size_t(area.width());
            for (int x = square.left(); x <= square.right(); ++x) {
                if (isBuddyPixel(QRgb(line[x]))) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        return QRect(QPoint(left, top), QPoint(right, bottom)).translated(area.topLeft());
    }

    // Of `looks`: the frames (distinct numbers) seen without the buddy, and the looks that came more than 16 ms after
    // the one before.
    static int emptyFrames(const std::vector<Look> &looks)
    {
        std::vector<quint64> empty;
        for (const Look &look : looks) {
            if (!look.buddyShown && std::find(empty.begin(), empty.end(), look.frame) == empty.end()) {
                empty.push_back(look.frame);
            }
        }
        return int(empty.size());
    }
    static int lateLooks(const std::vector<Look> &looks, std::optional<Look> before = std::nullopt)
    {
        int late = 0;
        for (const Look &look : looks) {
            late += before && look.at - before->at > longestGap ? 1 : 0;
            before = look;
        }
        return late;
    }

private:
    void run()
    {
        if (m_realTimeWanted) {
            // The lowest real-time priority: ahead of every ordinary thread, and it sleeps between its looks.
            const sched_param lowest { sched_get_priority_min(SCHED_FIFO) };
            m_realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &lowest) == 0;
        }
        quint64 frame = 0;
        QRect drawn = m_display; // the first look reads everything
        QRect seen;
        Clock::time_point lastLook;
        bool changed = true;
        while (!m_stopping) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_xcb)) {
                if ((event->response_type & 0x7f) == m_damageEvent) {
                    const auto *notify = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
                    const QRect area
                        = QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height) & m_display;
                    if (!area.isEmpty()) {
                        drawn |= area;
                        changed = true;
                    }
                }
                std::free(event);
            }
            if (xcb_connection_has_error(m_xcb)) {
                return;
            }
            const Clock::time_point now = Clock::now();
            if (!changed && now - lastLook < interval) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(interval - (now - lastLook));
                pollfd descriptor { xcb_get_file_descriptor(m_xcb), POLLIN, 0 };
                ::poll(&descriptor, 1, int(std::max<qint64>(1, left.count())));
                continue;
            }
            frame += changed ? 1 : 0;
            changed = false;
            const QRect area = (drawn | seen.adjusted(-48, -48, 48, 48)) & m_display;
            drawn = QRect();
            std::optional<QRect> buddy;
            const bool read = this->read(area, buddy);
            lastLook = Clock::now();
            if (!read) {
                ++m_failedReads;
                continue;
            }
            if (buddy) {
                seen = *buddy;
            }
            const std::lock_guard lock(m_mutex);
            m_looks.push_back({ lastLook, buddy.has_value(), buddy.value_or(QRect()), frame });
        }
    }

    // One request: the screen's `area` into the shared segment, and where the buddy is in it; false when the server
    // refused the read.
    bool read(const QRect &area, std::optional<QRect> &buddy)
    {
        if (area.isEmpty()) {
            return true;
        }
        xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(m_xcb,
            xcb_shm_get_image(m_xcb, m_root, int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()),
                uint16_t(area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0),
            nullptr);
        const bool read = reply != nullptr && reply->depth >= 24
            && size_t(reply->size) >= size_t(area.width()) * size_t(area.height()) * 4;
        std::free(reply);
        if (read) {
            buddy = buddyIn(m_pixels, area);
        }
        return read;
    }

    const QRect m_display;
    xcb_connection_t *m_xcb = nullptr;
    xcb_window_t m_root = 0;
    quint8 m_damageEvent = 0;
    xcb_damage_damage_t m_damage = 0;
    int m_shmId = -1;
    size_t m_bytes = 0;
    const quint32 *m_pixels = nullptr;
    xcb_shm_seg_t m_segment = 0;
    std::string m_unavailable;
    bool m_realTimeWanted = false;
    std::atomic<bool> m_realTime { false };
    std::atomic<int> m_failedReads { 0 };

    mutable std::mutex m_mutex;
    std::vector<Look> m_looks;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};
