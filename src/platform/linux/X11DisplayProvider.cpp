/*
 * Lists the displays for capture from RandR monitors, matched against Qt's screens by name. Each
 * monitor becomes one description, with its first output's id or a name-derived id. A matched
 * screen supplies the logical frame and device pixel ratio; an unmatched monitor gets its pixel
 * rect at ratio 1. Screens that no monitor matched are added afterwards, unless their geometry
 * already appears. Without an X11 connection or any monitors, the screens are numbered from 1, and
 * their pixels are the geometry scaled by the ratio.
 */
#include "platform/linux/X11DisplayProvider.h"

#include "platform/linux/XcbReply.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace {

struct RandrMonitor {
    QString id;
    QStringList names; // the monitor's own name and its outputs' names, as Qt may call the screen either
    QRect pixelRect;
};

// The id of a display that has no output of its own (a monitor made with `xrandr --setmonitor ... none`, or a Qt
// screen that no monitor describes): taken from its name, so it stays the same from capture to capture and from
// one session to the next. The top bit is set, which no X resource id has, so it never equals an output's id.
QString idFromName(const QString &name, const QList<DisplayDescription> &taken)
{
    quint32 hash = 2166136261u; // FNV-1a
    // Hashes the UTF-8 bytes, each taken as unsigned, so the result does not depend on whether
    // char is signed.
    for (const char byte : name.toUtf8()) {
        hash = (hash ^ quint32(quint8(byte))) * 16777619u;
    }
    quint32 id = 0x80000000u | (hash & 0x7fffffffu);
    const auto isTaken = [&taken](quint32 candidate) {
        return std::any_of(taken.cbegin(), taken.cend(),
            [text = QString::number(candidate)](const DisplayDescription &d) { return d.displayID == text; });
    };
    // A collision with an id already listed is resolved by counting up within 31 bits, wrapping
    // from 0xffffffff to 0x80000000. The result therefore depends on the displays appended before.
    while (isTaken(id)) {
        id = 0x80000000u | ((id + 1) & 0x7fffffffu);
    }
    return QString::number(id);
}

QString atomName(xcb_connection_t *connection, xcb_atom_t atom)
{
    XcbReply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    // A failed request gives an empty string rather than an error.
    if (!reply) {
        return {};
    }
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

QString outputName(xcb_connection_t *connection, xcb_randr_output_t output)
{
    XcbReply<xcb_randr_get_output_info_reply_t> reply(xcb_randr_get_output_info_reply(
        connection, xcb_randr_get_output_info(connection, output, XCB_CURRENT_TIME), nullptr));
    if (!reply) {
        return {};
    }
    return QString::fromUtf8(reinterpret_cast<const char *>(xcb_randr_get_output_info_name(reply.get())),
        xcb_randr_get_output_info_name_length(reply.get()));
}

QList<RandrMonitor> randrMonitors(xcb_connection_t *connection)
{
    QList<RandrMonitor> monitors;
    // Monitors are asked of the first screen's root only.
    const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!root) {
        return monitors;
    }
    XcbReply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root->root, 1), nullptr));
    if (!reply) {
        return monitors;
    }
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t *info = it.data;
        const int outputCount = xcb_randr_monitor_info_outputs_length(info);
        const xcb_randr_output_t *outputs = xcb_randr_monitor_info_outputs(info);
        // Zero-sized monitors are skipped before any names are fetched for them.
        if (info->width == 0 || info->height == 0) {
            continue;
        }
        RandrMonitor monitor;
        // A monitor without outputs keeps an empty id, and displays() then derives one from its
        // name.
        if (outputCount > 0) {
            monitor.id = QString::number(outputs[0]);
        }
        // The monitor's own name comes first, so it is the name idFromName hashes.
        monitor.names.append(atomName(connection, info->name));
        for (int i = 0; i < outputCount; ++i) {
            monitor.names.append(outputName(connection, outputs[i]));
        }
        monitor.pixelRect = QRect(info->x, info->y, info->width, info->height);
        monitors.append(monitor);
    }
    return monitors;
}

xcb_connection_t *qtConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

DisplayDescription fromScreen(const QString &id, const QScreen *screen, const QRect &pixelRect)
{
    return { id, QRectF(screen->geometry()), screen->devicePixelRatio(), pixelRect };
}

} // namespace

QList<DisplayDescription> X11DisplayProvider::displays()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<DisplayDescription> result;
    xcb_connection_t *connection = qtConnection();
    const QList<RandrMonitor> monitors = connection ? randrMonitors(connection) : QList<RandrMonitor>();
    if (monitors.isEmpty()) {
        for (qsizetype i = 0; i < screens.size(); ++i) {
            const QScreen *screen = screens.at(i);
            const QRect geometry = screen->geometry();
            const QRect pixels(
                geometry.topLeft() * screen->devicePixelRatio(), geometry.size() * screen->devicePixelRatio());
            result.append(fromScreen(QString::number(i + 1), screen, pixels));
        }
        return result;
    }

    QList<const QScreen *> unmatched(screens.cbegin(), screens.cend());
    for (const RandrMonitor &monitor : monitors) {
        // Finds the first still unmatched screen whose name is any of the monitor's names;
        // removing it from `unmatched` keeps one screen from serving two monitors.
        const auto screen = std::find_if(unmatched.cbegin(), unmatched.cend(),
            [&monitor](const QScreen *s) { return monitor.names.contains(s->name()); });
        // Derived ids are checked against the results so far, so earlier displays keep their ids.
        const QString id = monitor.id.isEmpty() ? idFromName(monitor.names.constFirst(), result) : monitor.id;
        if (screen != unmatched.cend()) {
            result.append(fromScreen(id, *screen, monitor.pixelRect));
            unmatched.erase(screen);
        } else {
            // With no screen to go by, the monitor's pixel rect serves as the frame, at ratio 1.
            result.append({ id, QRectF(monitor.pixelRect), 1.0, monitor.pixelRect });
        }
    }
    // Every screen the overlay draws on is captured, also one that no monitor describes.
    for (const QScreen *screen : std::as_const(unmatched)) {
        const QRect geometry = screen->geometry();
        // Compared as logical frames, which for monitor-only entries are their pixel rects.
        if (std::any_of(result.cbegin(), result.cend(),
                [&geometry](const DisplayDescription &d) { return d.frame == QRectF(geometry); })) {
            continue; // the same display under another name
        }
        const QRect pixels(
            geometry.topLeft() * screen->devicePixelRatio(), geometry.size() * screen->devicePixelRatio());
        // The id is derived from the name, so the same screen keeps its id across calls.
        result.append(fromScreen(idFromName(screen->name(), result), screen, pixels));
    }
    return result;
}

QPointF X11DisplayProvider::cursorPosition()
{
    // The pointer in Qt's logical coordinates, as an integer point widened to QPointF.
    return QCursor::pos();
}
