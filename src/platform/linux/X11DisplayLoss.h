#pragma once

#include <QString>

#include <functional>

// The X display going away while Pemo runs (the X server ended, the session's connection cut). The toolkit answers it
// by ending the process at once through exit(): its event loop finds the connection broken (and Xlib, through its
// handler of broken connections, does the same). Nothing of Pemo's own end would run, and the libraries' teardown
// at exit would race the threads still running (the sound server's among them). Instead the loss, told on the main
// thread, runs the ending installed here, which must end the process itself.
//
// Where the toolkit's event loop runs on GLib (the usual case), the ending may run an event loop of its own: the
// display's part of it is taken out first, so the keyring, the network and the timers go on answering without it.
// Otherwise (or where the loss is told outside the event loop's handling of the display) it must not. A loss told on
// another thread holds that thread until the main thread, which finds the connection broken as well, has ended the
// process.
namespace X11DisplayLoss {

// `why` says what was lost, for the log; `canWait` whether an event loop may run.
using Ending = std::function<void(const QString &why, bool canWait)>;

// Watches for the loss from now on, with `ending` replacing any earlier one. Call with the application made.
void install(Ending ending);

} // namespace X11DisplayLoss
