#pragma once

#include <QImage>
#include <QList>
#include <QRect>

#include <memory>
#include <stdexcept>

// A failure of the windowing system while reading the screen (no connection, a refused or failed image read).
class ScreenGrabError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One capture's use of the windowing system. Used from one thread at a time (a worker, never concurrently);
// destroying it restores whatever it concealed.
class ScreenGrabSession
{
public:
    virtual ~ScreenGrabSession() = default;

    // Takes the given windows (native ids of our own top-level windows) off the screen image without unmapping
    // them, so no window manager or focus change follows. True when anything was concealed: the caller then
    // leaves the compositor and the windows beneath a moment to repaint before grabbing.
    virtual bool concealWindows(const QList<quintptr> &windowIds) = 0;
    // Puts concealed windows back as they were; harmless when nothing is concealed.
    virtual void restoreWindows() = 0;

    // The pixels of `pixelRect` of the root window as RGB32 (the unused byte undefined, as the format allows).
    // The image may outlive the session. Throws ScreenGrabError.
    virtual QImage grab(const QRect &pixelRect) = 0;
};

class ScreenGrabber
{
public:
    virtual ~ScreenGrabber() = default;

    // Opens a session (on X11 a connection of its own). Throws ScreenGrabError when the screen cannot be read.
    virtual std::unique_ptr<ScreenGrabSession> openSession() = 0;

    // Grabbers may keep full-size buffers between captures, as fresh memory costs more to fill than warm memory.
    // The count of sessions opened so far tells a delayed release whether a capture came after it was planned.
    virtual quint64 sessionCount() const { return 0; }
    // Gives those buffers back; images still in use keep theirs until they are destroyed. Any thread.
    virtual void releaseWarmBuffers() { }
};
