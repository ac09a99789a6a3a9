#pragma once

#include "platform/ScreenGrabber.h"
#include "platform/linux/X11GrabConnection.h"
#include "platform/linux/XcbWindowConcealment.h"

#include <QImage>
#include <QList>

#include <memory>
#include <optional>
#include <vector>

class X11GrabConnectionKeeper;
class XcbBackdrop;
class XcbOffscreenBeneath;

// One capture's use of the X server, on the kept connection or one of its own. Wherever a compositing manager runs,
// our windows stay on the screen untouched and every picture is the desktop composed from the other windows' own
// pixels (XcbBackdrop), at full size or scaled the way the screen is: one moment of every window, nothing of ours.
// Without a compositor they stay on it too: the server has what lies beneath them repainted off the screen for the
// moment (XcbOffscreenBeneath). Where neither can be had (a window a compositor does not keep, a server without
// Composite), our windows are concealed for a moment (XcbWindowConcealment). Either way the pictures of the areas
// planned are taken as the screen shows them while the server holds everyone else off, together with what lay
// beneath our windows. The segments the server writes pictures into are handed on as the images' own pixels (no copy)
// and reused once those images are gone. Scaled pictures are made by the server (RENDER), so only their pixels cross
// into our memory.
class X11ScreenGrabSession : public ScreenGrabSession
{
public:
    explicit X11ScreenGrabSession(std::shared_ptr<X11GrabConnectionKeeper> keeper, bool isWarmUp = false);
    ~X11ScreenGrabSession() override;
    X11ScreenGrabSession(const X11ScreenGrabSession &) = delete;
    X11ScreenGrabSession &operator=(const X11ScreenGrabSession &) = delete;

    bool leaveOutWindows(const QList<ConcealedWindow> &windows, const QList<GrabArea> &areas) override;
    bool waitForRepaint(std::chrono::milliseconds limit, std::chrono::milliseconds unseenLimit) override;
    void restoreWindows() override;
    QImage grab(const QRect &pixelRect) override;
    QImage grabScaled(const QRect &pixelRect, const QSize &size) override;

    // What a capture of `areas` makes the server do first, for a warm-up: the first scaling into each picture, the
    // first read into its shared segment and the first painting of the canvas touch megabytes of fresh memory on
    // both sides. The server's page faults alone come to tens of milliseconds for a large display, and it serves no
    // one while it takes them. So the warm-up goes in bands of rows, each answered before the next is asked, and
    // rests after each for as long as the server was busy with it: the server keeps about half of that time for
    // other clients (the app's own frames as the user starts to speak, and every other program), and no one waits
    // behind more than one band. A session that waits for the connection ends the rests. Every image is held until
    // all are read, so that each area keeps a segment of its own. The pixels are not what the screen shows.
    void warmUp(const QList<GrabArea> &areas);

private:
    // Where a planned picture of `area` goes: its place among the planned pictures of its size; none when unplanned.
    std::optional<int> plannedSlot(const QRect &area, const QSize &size) const;
    // The size the server makes a picture of `pixelRect` at: `size` where it scales, the rectangle's own otherwise.
    QSize pictureSize(const QRect &pixelRect, const QSize &size) const;

    std::vector<XcbWindowConcealment::Window> askAbout(const QList<ConcealedWindow> &windows, bool &compositing);
    QRegion shownPart(const XcbWindowConcealment::Window &window, bool compositing) const;

    // The planned pictures as the screen shows them now, with what lay beneath our windows over their places. Requests
    // only, made while the server is held.
    void takePlannedPictures();
    // What lay beneath our windows, kept with the planned pictures; none where nothing had to be kept.
    const std::vector<XcbKeptPart> *keptParts() const;
    void putKeptParts(xcb_drawable_t drawable, const QRect &area);
    void composeKeptParts(const QRect &pixelRect, const QSize &size, xcb_render_picture_t target, const QRect &band);

    // The desktop without our windows in `area`, on the canvas from its origin.
    const X11GrabConnection::Target &composed(const QRect &area);
    // `source` (where `pixelRect` lies) scaled by the server into the `slot`th picture of `size`, read `bandRows`
    // rows at a time, each band composed and read before the next is asked. `withKeptParts` puts what lay beneath our
    // windows over their places (the source is the root then). `pacedBy`: the keeper whose rests the bands take in
    // between; none for a capture.
    QImage scaleInBands(xcb_render_picture_t source, const QRect &pixelRect, const QSize &size, int slot, int bandRows,
        bool withKeptParts, X11GrabConnectionKeeper *pacedBy = nullptr);
    // `area` of a drawable: through a shared segment the image then holds, or a plain read.
    QImage read(xcb_drawable_t drawable, const QRect &area);
    QImage readShared(xcb_drawable_t drawable, const QRect &area);
    QImage readPlain(xcb_drawable_t drawable, const QRect &area);
    static QImage holdingSegment(std::shared_ptr<X11GrabConnection::Segment> segment, const QSize &size, size_t stride);
    // Fills the canvas a band at a time, resting in between, so the composition finds its memory there.
    void warmCanvas(const QSize &size);

    std::shared_ptr<X11GrabConnectionKeeper> m_keeper;
    bool m_isKept = false;
    std::unique_ptr<X11GrabConnection> m_connection;
    QList<GrabArea> m_planned;
    bool m_plannedTaken = false;
    std::unique_ptr<XcbBackdrop> m_backdrop;
    std::unique_ptr<XcbOffscreenBeneath> m_offscreen;
    std::unique_ptr<XcbWindowConcealment> m_concealment;
};
