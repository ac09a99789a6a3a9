#include "platform/linux/X11DisplayLoss.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <glib.h>
#include <mutex>
#include <unistd.h>

namespace {

// How the toolkit tells the loss, just before it calls exit(): "The X11 connection broke (error %d). Did the X11 server
// die?" from its event loop's handling of the display, "The X11 connection broke: %s (code %d)" from Xlib's handler.
const QLatin1String lossMessage("The X11 connection broke");
const QLatin1String eventLoopLossMessage("The X11 connection broke (error");

std::mutex &endingMutex()
{
    static std::mutex mutex;
    return mutex;
}

X11DisplayLoss::Ending &installedEnding()
{
    static X11DisplayLoss::Ending ending;
    return ending;
}

QtMessageHandler previousHandler = nullptr;
// Main thread only: the ending is under way.
bool endingStarted = false;

[[noreturn]] void endNow()
{
    std::fflush(nullptr);
    ::_exit(1);
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler) {
        previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
    if (type != QtWarningMsg || !message.startsWith(lossMessage)) {
        return;
    }
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        // The main thread meets the broken connection too, and ends the process; this thread must not end it first.
        for (;;) {
            ::pause();
        }
    }
    if (endingStarted) {
        // Told again while ending (through Xlib, the event loop's part being gone): what is left cannot wait.
        endNow();
    }
    endingStarted = true;
    // Told from the event loop's handling of the display, that handling is what runs now: taken out of the loop, it
    // leaves the rest of the loop to the ending.
    bool canWait = false;
    if (message.startsWith(eventLoopLossMessage)) {
        if (GSource *display = g_main_current_source()) {
            g_source_destroy(display);
            canWait = true;
        }
    }
    X11DisplayLoss::Ending ending;
    {
        std::lock_guard lock(endingMutex());
        ending = installedEnding();
    }
    if (ending) {
        ending(message, canWait);
    }
    endNow();
}

} // namespace

void X11DisplayLoss::install(Ending ending)
{
    static std::once_flag watching;
    std::call_once(watching, [] { previousHandler = qInstallMessageHandler(handleMessage); });
    std::lock_guard lock(endingMutex());
    installedEnding() = std::move(ending);
}
