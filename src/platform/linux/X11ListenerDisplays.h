#pragma once

typedef struct _XDisplay Display;

// The private X connections of the input listeners (keys, mouse buttons). Xlib reports a broken connection to
// one process-wide handler, and the usual one (also the one the Qt platform plugin chains to) ends the process;
// the handler installed here lets listener connections fail quietly and hands every other display to the
// handler that was there before. Each listener also sets its own exit handler to learn of the loss.
namespace X11ListenerDisplays {

void registerDisplay(Display *display);
void unregisterDisplay(Display *display);

} // namespace X11ListenerDisplays
