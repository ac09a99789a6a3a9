// Helper of bench/pemo-startup, not a Google Benchmark: starts the installed pemo <runs> times, one after the other,
// and times exec -> its tray icon embedded and mapped, from the X server's own notifications (the root window's
// substructure, then the icon window's structure) instead of polling the window tree. Each launch is followed by
// the same measurement of a minimal Qt program showing a tray icon (this probe started with --reference-tray), and
// pemo's resident memory (VmRSS) 5 s after its start is read. Prints medians and p90 with the load average.
// Usage (inside the X session bench/pemo-startup prepares): bench_PemoStartupProbe <pemo executable> <runs>

#include "ProbeStatistics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

QElapsedTimer clockSinceStart;

double now()
{
    return double(clockSinceStart.nsecsElapsed()) / 1e6;
}

double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            }
        }
    }
    return -1;
}

// Watches the X server for a process's tray icon: a window of that process (by _NET_WM_PID) taken out of the root
// window by the tray, and then mapped there.
class TrayIconWatch
{
public:
    TrayIconWatch()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection) != 0) {
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        auto *reply
            = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof(name) - 1, name), nullptr);
        if (reply != nullptr) {
            m_pidAtom = reply->atom;
            std::free(reply);
        }
        xcb_flush(m_connection);
    }
    ~TrayIconWatch() { xcb_disconnect(m_connection); }

    bool isConnected() const { return xcb_connection_has_error(m_connection) == 0 && m_pidAtom != XCB_NONE; }

    // Forgets the events of earlier launches.
    void drain()
    {
        while (auto *event = xcb_poll_for_event(m_connection)) {
            std::free(event);
        }
    }

    // The time the icon of `pid` was mapped inside the tray, or none within `timeoutMs`.
    std::optional<double> waitForIcon(qint64 pid, int timeoutMs)
    {
        const double deadline = now() + timeoutMs;
        xcb_window_t icon = XCB_NONE;
        while (now() < deadline) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
            if (event == nullptr) {
                pollfd descriptor { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
                (void)poll(&descriptor, 1, std::max(1, int(deadline - now())));
                continue;
            }
            const double at = now();
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            switch (event->response_type & 0x7f) {
            case XCB_REPARENT_NOTIFY: {
                const auto *reparent = reinterpret_cast<xcb_reparent_notify_event_t *>(event);
                if (icon != XCB_NONE || reparent->parent == m_root || windowPid(reparent->window) != pid) {
                    break;
                }
                icon = reparent->window;
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(m_connection, icon, XCB_CW_EVENT_MASK, &mask);
                // Mapped before we listened: it showed when it was taken in.
                if (isMapped(icon)) {
                    return at;
                }
                break;
            }
            case XCB_MAP_NOTIFY:
                if (icon != XCB_NONE && reinterpret_cast<xcb_map_notify_event_t *>(event)->window == icon) {
                    return at;
                }
                break;
            default:
                break;
            }
        }
        return std::nullopt;
    }

private:
    qint64 windowPid(xcb_window_t window)
    {
        auto *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = -1;
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
            pid = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
        }
        std::free(reply);
        return pid;
    }

    bool isMapped(xcb_window_t window)
    {
        auto *reply
            = xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool mapped = reply != nullptr && reply->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(reply);
        return mapped;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_pidAtom = XCB_NONE;
};

// The reference: the least a Qt program does to show a tray icon.
int referenceTray(int argc, char **argv)
{
    QApplication application(argc, argv);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::blue);
    QSystemTrayIcon icon { QIcon(pixmap) };
    icon.show();
    return application.exec();
}

// Starts `program`, returns the time from the start to its tray icon (and its memory after 5 s when asked).
std::optional<double> launch(
    TrayIconWatch &watch, const QString &program, const QStringList &arguments, std::optional<double> *residentAfter5s)
{
    watch.drain();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const double start = now();
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        return std::nullopt;
    }
    const auto shown = watch.waitForIcon(process.processId(), 30000);
    if (residentAfter5s != nullptr) {
        const double rest = 5000 - (now() - start);
        if (rest > 0) {
            QThread::msleep(static_cast<unsigned long>(rest));
        }
        *residentAfter5s = residentMegabytes(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    if (!shown) {
        return std::nullopt;
    }
    return *shown - start;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && QByteArray(argv[1]) == "--reference-tray") {
        return referenceTray(argc, argv);
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <pemo executable> <runs>\n", argv[0]);
        return 2;
    }
    clockSinceStart.start();
    const QString pemo = QString::fromLocal8Bit(argv[1]);
    const QString self = QString::fromLocal8Bit(argv[0]);
    const int runs = QString::fromLatin1(argv[2]).toInt();
    TrayIconWatch watch;
    if (!watch.isConnected()) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    std::map<QString, std::vector<double>> figures;
    for (int run = 0; run < runs; ++run) {
        std::optional<double> resident;
        if (const auto shown = launch(watch, pemo, {}, &resident)) {
            figures[QStringLiteral("start -> tray icon shown (ms)")].push_back(*shown);
        } else {
            std::fprintf(stderr, "run %d: pemo showed no tray icon\n", run + 1);
        }
        if (resident && *resident >= 0) {
            figures[QStringLiteral("VmRSS 5 s after start (MB)")].push_back(*resident);
        }
        if (const auto shown = launch(watch, self, { QStringLiteral("--reference-tray") }, nullptr)) {
            figures[QStringLiteral("ref: minimal Qt program -> tray icon (ms)")].push_back(*shown);
        }
        std::fprintf(stderr, "run %d done (load %s)\n", run + 1, qPrintable(ProbeStatistics::loadAverage()));
    }
    std::printf("load average at the end: %s\n", qPrintable(ProbeStatistics::loadAverage()));
    std::printf("%-48s %8s %8s  %s\n", "figure", "median", "p90", "all");
    for (const auto &[name, values] : figures) {
        QStringList all;
        for (const double value : values) {
            all.append(QString::number(value, 'f', 1));
        }
        std::printf("%-48s %8.1f %8.1f  %s\n", qPrintable(name), ProbeStatistics::percentile(values, 0.5),
            ProbeStatistics::percentile(values, 0.9), qPrintable(all.join(u' ')));
    }
    return figures.empty() ? 1 : 0;
}
