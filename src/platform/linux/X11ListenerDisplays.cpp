/*
 * Registered displays sit in a mutex-guarded set that the process-wide I/O error handler checks;
 * the first registration installs that handler.
 */
#include "platform/linux/X11ListenerDisplays.h"

#include <X11/Xlib.h>
#include <mutex>
#include <set>

namespace {

std::mutex listenerDisplaysMutex;
std::set<Display *> listenerDisplays;
XIOErrorHandler previousIOErrorHandler = nullptr;

int handleIOError(Display *display)
{
    {
        std::lock_guard lock(listenerDisplaysMutex);
        if (listenerDisplays.count(display)) {
            // The previous handler is never called for a listener's display, so its loss does not
            // end the process.
            return 0;
        }
    }
    return previousIOErrorHandler ? previousIOErrorHandler(display) : 0;
}

} // namespace

void X11ListenerDisplays::registerDisplay(Display *display)
{
    static std::once_flag installed;
    // Keeps the handler that was there, so every other display still reaches it.
    std::call_once(installed, [] { previousIOErrorHandler = XSetIOErrorHandler(&handleIOError); });
    std::lock_guard lock(listenerDisplaysMutex);
    listenerDisplays.insert(display);
}

void X11ListenerDisplays::unregisterDisplay(Display *display)
{
    std::lock_guard lock(listenerDisplaysMutex);
    listenerDisplays.erase(display);
}
