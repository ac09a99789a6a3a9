// Helper of bench/main-window-open, not a Google Benchmark: times pemo's main window (960 x 540) from outside the
// process, as the X server announces its mapping (no polling, so the figure does not depend on how fast a window
// list can be read). Each of <runs> rounds:
//   start of pemo -> its main window mapped: the first showing, which a launch by the user brings
//   the window closed (as a window manager's close button asks), then a second launch -> the window mapped again
//   reference: start of a minimal Qt program (this probe with --reference-window) -> its 960 x 540 window mapped
// Prints medians and p90 with the load average; stops when pemo shows no main window at all.
// Usage (inside the X session bench/main-window-open prepares): bench_MainWindowOpenProbe <pemo executable> <runs>

#include "ProbeStatistics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <vector>
#include <xcb/xcb.h>

namespace {

QElapsedTimer clockSinceStart;

double now()
{
    return double(clockSinceStart.nsecsElapsed()) / 1e6;
}

// The root window's substructure: windows created, sized, mapped and unmapped, with the time each was announced.
class WindowWatch
{
public:
    WindowWatch()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~WindowWatch() { xcb_disconnect(m_connection); }
    WindowWatch(const WindowWatch &) = delete;
    WindowWatch &operator=(const WindowWatch &) = delete;

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    // Waits for a window of the main window's size to be mapped; its id and when.
    std::optional<std::pair<xcb_window_t, double>> waitForMainWindowMapped(int timeoutMs)
    {
        std::optional<std::pair<xcb_window_t, double>> found;
        waitFor(timeoutMs, [&](uint8_t type, xcb_generic_event_t *event) {
            if (type == XCB_MAP_NOTIFY) {
                const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (m_mainWindowSized.count(mapped->window)) {
                    found = { mapped->window, now() };
                }
            }
            return found.has_value();
        });
        return found;
    }

    bool waitForUnmapped(xcb_window_t window, int timeoutMs)
    {
        bool unmapped = false;
        waitFor(timeoutMs, [&](uint8_t type, xcb_generic_event_t *event) {
            unmapped = unmapped
                || (type == XCB_UNMAP_NOTIFY && reinterpret_cast<xcb_unmap_notify_event_t *>(event)->window == window);
            return unmapped;
        });
        return unmapped;
    }

    // Asks `window` to close, as a window manager's close button does.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(m_connection);
    }

    // Handles what arrives for `ms` (what has arrived so far with 0).
    void settle(int ms)
    {
        waitFor(ms, [](uint8_t, xcb_generic_event_t *) { return false; });
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, false, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_NONE);
        free(reply);
        return result;
    }

    // Feeds every event to `done` until it holds or `timeoutMs` passed; keeps track of the main window's size.
    template<typename Done> void waitFor(int timeoutMs, Done done)
    {
        const double until = now() + timeoutMs;
        pollfd descriptor { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
        while (true) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
            if (!event) {
                const double left = until - now();
                if (left <= 0 || poll(&descriptor, 1, int(left) + 1) <= 0) {
                    return;
                }
                continue;
            }
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                noteSize(created->window, created->width, created->height);
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                const auto *configured = reinterpret_cast<xcb_configure_notify_event_t *>(event);
                noteSize(configured->window, configured->width, configured->height);
            }
            const bool finished = done(type, event);
            free(event);
            if (finished) {
                return;
            }
        }
    }

    void noteSize(xcb_window_t window, uint16_t width, uint16_t height)
    {
        if (width == 960 && height == 540) {
            m_mainWindowSized.insert(window);
        } else {
            m_mainWindowSized.erase(window);
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    std::set<xcb_window_t> m_mainWindowSized;
};

// The reference: the least a Qt program does to show a window of the main window's size.
int referenceWindow(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(960, 540);
    window.show();
    return application.exec();
}

void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && QByteArray(argv[1]) == "--reference-window") {
        return referenceWindow(argc, argv);
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <pemo executable> <runs>\n", argv[0]);
        return 2;
    }
    clockSinceStart.start();
    const QString pemo = QString::fromLocal8Bit(argv[1]);
    const QString self = QString::fromLocal8Bit(argv[0]);
    const int runs = QString::fromLatin1(argv[2]).toInt();
    WindowWatch watch;
    if (!watch.isConnected()) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    const auto start = [](QProcess &process, const QString &program, const QStringList &arguments) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        return process.waitForStarted();
    };
    std::map<QString, std::vector<double>> figures;
    for (int run = 0; run < runs; ++run) {
        watch.settle(0);
        QProcess running;
        double startedAt = now();
        if (!start(running, pemo, {})) {
            std::fprintf(stderr, "cannot start %s\n", argv[1]);
            return 1;
        }
        const auto first = watch.waitForMainWindowMapped(30000);
        if (!first) {
            // Not what the figures claim to measure.
            std::fprintf(stderr, "run %d: pemo showed no main window at its start\n", run + 1);
            stop(running);
            return 1;
        }
        figures[QStringLiteral("start -> main window shown, first showing (ms)")].push_back(first->second - startedAt);

        // The session restore and the first permission refresh settle; then the person closes the window.
        watch.settle(1000);
        watch.close(first->first);
        if (!watch.waitForUnmapped(first->first, 10000)) {
            std::fprintf(stderr, "run %d: the main window did not close\n", run + 1);
            stop(running);
            return 1;
        }
        watch.settle(500);
        QProcess second;
        startedAt = now();
        if (start(second, pemo, {})) {
            if (const auto again = watch.waitForMainWindowMapped(30000)) {
                figures[QStringLiteral("second launch -> main window shown after a close (ms)")].push_back(
                    again->second - startedAt);
            } else {
                std::fprintf(stderr, "run %d: the second launch showed no main window\n", run + 1);
            }
            second.waitForFinished(10000);
        }
        stop(running);

        watch.settle(0);
        QProcess reference;
        startedAt = now();
        if (start(reference, self, { QStringLiteral("--reference-window") })) {
            if (const auto shown = watch.waitForMainWindowMapped(30000)) {
                figures[QStringLiteral("ref: minimal Qt program -> window shown (ms)")].push_back(
                    shown->second - startedAt);
            }
            stop(reference);
        }
        std::fprintf(stderr, "run %d done (load %s)\n", run + 1, qPrintable(ProbeStatistics::loadAverage()));
    }
    std::printf("load average at the end: %s\n", qPrintable(ProbeStatistics::loadAverage()));
    std::printf("%-56s %8s %8s  %s\n", "figure", "median", "p90", "all");
    for (const auto &[name, values] : figures) {
        QStringList all;
        for (const double value : values) {
            all.append(QString::number(value, 'f', 1));
        }
        std::printf("%-56s %8.1f %8.1f  %s\n", qPrintable(name), ProbeStatistics::percentile(values, 0.5),
            ProbeStatistics::percentile(values, 0.9), qPrintable(all.join(u' ')));
    }
    return 0;
}
