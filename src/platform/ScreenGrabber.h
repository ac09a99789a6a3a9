#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

// A failure of the windowing system while reading the screen (no connection, a refused or failed image read).
class ScreenGrabError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One of our windows to leave out of the screen images. A translucent window that paints only a small part of itself
// (the buddy's overlay over a whole display) names that part, in window pixels: a grabber then has only that part
// to make up from what lies beneath.
struct ConcealedWindow {
    quintptr id = 0;
    std::optional<QRect> paintedPart;

    friend bool operator==(const ConcealedWindow &, const ConcealedWindow &) = default;
};

// A part of the root window and the size its picture is wanted at.
struct GrabArea {
    QRect pixelRect;
    QSize size;

    friend bool operator==(const GrabArea &, const GrabArea &) = default;
};

// One capture's use of the windowing system. Used from one thread at a time (a worker, never concurrently);
// destroying it restores whatever it concealed.
class ScreenGrabSession
{
public:
    virtual ~ScreenGrabSession() = default;

    // Leaves the given windows (native ids of our own top-level windows) out of every image this session grabs,
    // showing what lies beneath them instead; `areas` are the pictures the capture takes next. Where a compositor
    // keeps the other windows' pixels, every picture is made from them and nothing on the screen changes: false.
    // Otherwise true: what lies beneath our windows has to be repainted (waitForRepaint()) before restoreWindows()
    // takes the pictures of `areas` with it. Where the windowing system can, that is repainted off the screen and
    // ours stay on it untouched; elsewhere our windows are concealed for a moment, without unmapping them (no window
    // manager or focus change follows), and put back as the pictures are taken.
    virtual bool leaveOutWindows(const QList<ConcealedWindow> &windows, const QList<GrabArea> &areas) = 0;
    // Blocks until the compositor or the windows beneath have repainted what our windows covered, or a limit has
    // passed: `limit` where our windows are concealed meanwhile, `unseenLimit` where what lies beneath is repainted
    // off the screen (the programs beneath may take longer, and nobody sees the wait). False when the repaint cannot
    // be observed here: the caller then waits `limit` itself.
    virtual bool waitForRepaint(std::chrono::milliseconds limit, std::chrono::milliseconds unseenLimit) = 0;
    // Takes the pictures of the planned areas, with what lies beneath our windows, all of one moment, then puts back
    // whatever was concealed as it was; harmless when nothing is concealed.
    virtual void restoreWindows() = 0;

    // The pixels of `pixelRect` of the root window as RGB32 (the unused byte undefined, as the format allows).
    // The image may outlive the session. Throws ScreenGrabError.
    virtual QImage grab(const QRect &pixelRect) = 0;
    // The same pixels scaled to `size`. A grabber that cannot scale where the pixels are returns them at full
    // size, and the caller scales them.
    virtual QImage grabScaled(const QRect &pixelRect, const QSize &size)
    {
        Q_UNUSED(size);
        return grab(pixelRect);
    }
};

class ScreenGrabber
{
public:
    virtual ~ScreenGrabber() = default;

    // Opens a session. Throws ScreenGrabError when the screen cannot be read.
    virtual std::unique_ptr<ScreenGrabSession> openSession() = 0;

    // Grabbers may keep their connection and full-size buffers between captures, as setting them up again costs
    // more than the grab itself. The count of sessions opened so far tells a delayed release whether a capture
    // came after it was planned.
    virtual quint64 sessionCount() const { return 0; }
    // Gives the kept connection and buffers back; images still in use keep theirs until they are destroyed. Any
    // thread; a session running meanwhile gives them back when it ends.
    virtual void releaseWarmBuffers() { }
    // Pays what the next capture would otherwise pay: opening the connection and, for each of `areas`, a buffer
    // of its size that the windowing system has written once. Counts as a use (sessionCount()). Any thread but
    // the main thread.
    virtual void warmUp(const QList<GrabArea> &areas) { Q_UNUSED(areas); }
};
