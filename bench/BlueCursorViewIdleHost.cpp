// Hosts the cursor buddy on the primary display of a real X server, as the overlay shows it (transparent,
// click-through, always on top), for the idle-CPU measurement of bench/blue-cursor-view-idle-cpu. Prints the
// process's CPU seconds at every report line it is asked for on standard input ("report"), and quits on "quit".

#include "BenchCompanion.h"
#include "BenchEventLoop.h"
#include "overlay/BlueCursorView.h"
#include "overlay/BlueCursorViewModel.h"
#include "overlay/CursorBuddyOverlayModel.h"
#include "overlay/PointerSampler.h"
#include "overlay/RandomSource.h"
#include "platform/linux/QCursorPointerLocation.h"
#include "platform/linux/XcbWindowContents.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    auto windowContents = std::make_unique<XcbWindowContentsOverTheConnection>();
    QApplication application(argc, argv);
    windowContents.reset();
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect frame = screen->geometry();

    BenchCompanion companion;
    QCursorPointerLocation pointer;
    PointerSampler sampler(pointer, Scheduler::system());
    CursorBuddyOverlayModel overlay(
        { QRectF(frame) }, false, false, companion, sampler, Scheduler::system(), RandomSource::system());
    QWidget window(nullptr,
        Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
            | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setGeometry(frame);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BlueCursorView(*overlay.buddies().at(0), companion, Scheduler::system()));
    window.show();
    overlay.appear();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin) || std::string(line).rfind("quit", 0) == 0) {
            overlay.disappear();
            application.quit();
            return;
        }
        std::printf(
            "cpu %.3f bored %d\n", BenchEventLoop::processCpuSeconds(), overlay.buddies().at(0)->showBored() ? 1 : 0);
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
