// Helper of bench/main-window-open, not a Google Benchmark: starts a second launch of pemo (argv[1]) and reports,
// in milliseconds, the time from its start until a 960 x 540 top-level window is mapped, as the X server announces
// it (no polling, so the figure does not depend on how fast a window list can be read).

#include <chrono>
#include <cstdio>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <pemo executable>\n", argv[0]);
        return 2;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // the mask is in place

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    char *childArguments[] = { argv[1], nullptr };
    if (posix_spawn(&child, argv[1], nullptr, nullptr, childArguments, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[1]);
        return 1;
    }
    std::set<xcb_window_t> mainWindowSized;
    double milliseconds = -1;
    pollfd descriptor { xcb_get_file_descriptor(connection), POLLIN, 0 };
    while (milliseconds < 0) {
        xcb_generic_event_t *event = xcb_poll_for_event(connection);
        if (!event) {
            if (poll(&descriptor, 1, 30000) <= 0) {
                std::fprintf(stderr, "no main window after 30 s\n");
                break;
            }
            continue;
        }
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
            if (created->width == 960 && created->height == 540) {
                mainWindowSized.insert(created->window);
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto *configured = reinterpret_cast<xcb_configure_notify_event_t *>(event);
            if (configured->width == 960 && configured->height == 540) {
                mainWindowSized.insert(configured->window);
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (mainWindowSized.count(mapped->window)) {
                milliseconds
                    = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            }
            break;
        }
        default:
            break;
        }
        free(event);
    }
    int status = 0;
    waitpid(child, &status, 0);
    xcb_disconnect(connection);
    if (milliseconds < 0) {
        return 1;
    }
    std::printf("%.1f\n", milliseconds);
    return 0;
}
