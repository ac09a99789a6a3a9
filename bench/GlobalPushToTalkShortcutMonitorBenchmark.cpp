// Latency from an injected key press (XTest) to the monitor's `pressed`, through the X server and the XInput2
// raw key source, on the display in $DISPLAY (run under Xvfb).

#include "core/UserDefaults.h"
#include "platform/linux/XInput2KeyEventSource.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

namespace {

// The XTest client library ships without its headers here; its one call we need is looked up at run time.
using FakeKeyEvent = int (*)(Display *, unsigned int, Bool, unsigned long);

// Returns nullptr when either the library or its symbol is missing; rawKeyToPressed turns that
// into a skip rather than a failure.
FakeKeyEvent loadFakeKeyEvent()
{
    void *library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<FakeKeyEvent>(dlsym(library, "XTestFakeKeyEvent")) : nullptr;
}

// Runs the event loop until `done` or a second has passed.
bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before each pass, so one that already holds returns at once; each
    // pass waits at most 5 ms, which bounds how late the one-second deadline is noticed.
    while (!done()) {
        if (timer.elapsed() > 1000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void rawKeyToPressed(benchmark::State &state)
{
    const FakeKeyEvent fakeKeyEvent = loadFakeKeyEvent();
    Display *injector = XOpenDisplay(nullptr);
    if (!fakeKeyEvent || !injector) {
        state.SkipWithError("needs an X server with XTest (run under Xvfb)");
        if (injector) {
            XCloseDisplay(injector);
        }
        return;
    }
    const unsigned int control = XKeysymToKeycode(injector, XK_Control_L);
    const unsigned int alt = XKeysymToKeycode(injector, XK_Alt_L);

    XInput2KeyEventSource source;
    GlobalPushToTalkShortcutMonitor monitor(source);
    monitor.start();
    if (!monitor.isEventTapRunning()) {
        state.SkipWithError("the key source did not start");
        XCloseDisplay(injector);
        return;
    }
    // Mirrors the latest transition: true after a press, false after any other, which lets the
    // release wait below see it fall back.
    bool pressed = false;
    QObject::connect(&monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher,
        [&](BuddyPushToTalkShortcut::ShortcutTransition transition) {
            pressed = transition == BuddyPushToTalkShortcut::ShortcutTransition::pressed;
        });

    for (auto _ : state) {
        fakeKeyEvent(injector, control, True, 0);
        // XSync waits until the server has handled the Control press, so only the Alt press falls
        // inside the timed span.
        XSync(injector, False);
        QElapsedTimer timer;
        timer.start();
        fakeKeyEvent(injector, alt, True, 0);
        // XFlush only sends, so the server's handling of the press is counted in the measured
        // time.
        XFlush(injector);
        const bool arrived = waitFor([&] { return pressed; });
        // A timed-out wait still records about a second here before the skip below.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);

        fakeKeyEvent(injector, alt, False, 0);
        fakeKeyEvent(injector, control, False, 0);
        XFlush(injector);
        // Waiting for the release keeps `pressed` false at the start of the next iteration;
        // otherwise that wait could end at once.
        if (!arrived || !waitFor([&] { return !pressed; })) {
            state.SkipWithError("a transition never arrived");
            break;
        }
    }
    monitor.stop();
    XCloseDisplay(injector);
}

} // namespace

// UseManualTime reports the SetIterationTime figures, so the untimed release and its wait are left
// out.
BENCHMARK(rawKeyToPressed)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir directory;
    // Settings are read and written in a fresh file inside a temporary directory, removed when
    // main returns.
    UserDefaults::setStandard(std::make_shared<UserDefaults>(directory.filePath(QStringLiteral("Pemo.conf"))));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
