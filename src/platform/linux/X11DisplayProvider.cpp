#include "platform/linux/X11DisplayProvider.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace {

struct FreeDeleter {
    void operator()(void *pointer) const { std::free(pointer); }
};
template<typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

struct RandrMonitor {
    QString id;
    QStringList names; // the monitor's own name and its outputs' names, as Qt may call the screen either
    QRect pixelRect;
};

QString atomName(xcb_connection_t *connection, xcb_atom_t atom)
{
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply) {
        return {};
    }
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

QString outputName(xcb_connection_t *connection, xcb_randr_output_t output)
{
    Reply<xcb_randr_get_output_info_reply_t> reply(xcb_randr_get_output_info_reply(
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
    const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!root) {
        return monitors;
    }
    Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root->root, 1), nullptr));
    if (!reply) {
        return monitors;
    }
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t *info = it.data;
        const int outputCount = xcb_randr_monitor_info_outputs_length(info);
        const xcb_randr_output_t *outputs = xcb_randr_monitor_info_outputs(info);
        if (outputCount < 1 || info->width == 0 || info->height == 0) {
            continue; // a monitor without an output has no stable id
        }
        RandrMonitor monitor;
        monitor.id = QString::number(outputs[0]);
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

    for (const RandrMonitor &monitor : monitors) {
        const auto screen = std::find_if(screens.cbegin(), screens.cend(),
            [&monitor](const QScreen *s) { return monitor.names.contains(s->name()); });
        if (screen != screens.cend()) {
            result.append(fromScreen(monitor.id, *screen, monitor.pixelRect));
        } else {
            result.append({ monitor.id, QRectF(monitor.pixelRect), 1.0, monitor.pixelRect });
        }
    }
    return result;
}

QPointF X11DisplayProvider::cursorPosition()
{
    return QCursor::pos();
}
