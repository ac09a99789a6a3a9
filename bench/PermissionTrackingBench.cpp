// One tracking step of the permission assistant: reading the X11 window list and locating the settings window
// among it. Needs an X server (DISPLAY); run for example under Xvfb.

#include "permissions/PemoSystemSettingsWindowLocator.h"
#include "platform/linux/XcbWindowList.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

namespace {

// Maps `count` windows, one of them of the settings class, on a connection of its own.
class Desktop
{
public:
    explicit Desktop(int count)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            return;
        }
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        for (int i = 0; i < count; ++i) {
            const xcb_window_t window = xcb_generate_id(m_connection);
            // Each window is offset by (10·i, 5·i) so no two windows share an origin; with 150
            // windows the last one sits at (1490, 745).
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, qint16(10 * i), qint16(5 * i),
                800, 600, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            // WM_CLASS holds the instance and class names, each ending in NUL; sizeof counts the
            // literal's closing NUL, so both names are terminated (sizeof other is 12).
            const char settings[] = "pemo-bench-settings\0PemoBenchSettings";
            const char other[] = "other\0Other";
            // Exactly one window gets the settings class, the middle one: with count 10 that is
            // index 5.
            if (i == count / 2) {
                xcb_icccm_set_wm_class(m_connection, window, sizeof(settings), settings);
            } else {
                xcb_icccm_set_wm_class(m_connection, window, sizeof(other), other);
            }
            xcb_map_window(m_connection, window);
        }
        // Waits until the server has created and mapped every window, so the first timed read
        // already sees them all.
        xcb_aux_sync();
    }
    ~Desktop() { xcb_disconnect(m_connection); }
    bool isValid() const { return !xcb_connection_has_error(m_connection); }

private:
    void xcb_aux_sync()
    {
        // A request that has a reply makes a full round trip, and the server answers only after
        // handling all earlier requests; the reply itself is only freed.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    xcb_connection_t *m_connection = nullptr;
};

void BM_LocateSettingsWindow(benchmark::State &state)
{
    Desktop desktop(int(state.range(0)));
    if (!desktop.isValid()) {
        state.SkipWithError("no X server");
        return;
    }
    XcbWindowList list;
    // The locator matches the instance name and gets one fixed 1920×1080 screen, so the timing
    // does not depend on real monitors.
    PemoSystemSettingsWindowLocator locator(list, { QStringLiteral("pemo-bench-settings") }, [] {
        const QRectF frame(0, 0, 1920, 1080);
        return QList<PemoSystemSettingsWindowLocator::Screen> { { QRect(0, 0, 1920, 1080), frame, frame, true } };
    });
    for (auto _ : state) {
        auto snapshot = locator.currentSystemSettingsWindowSnapshot();
        benchmark::DoNotOptimize(snapshot);
        // A missing window would mean timing a failed search, so the run is stopped.
        if (!snapshot) {
            state.SkipWithError("settings window not found");
            return;
        }
    }
}
BENCHMARK(BM_LocateSettingsWindow)->Arg(10)->Arg(40)->Arg(150)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
