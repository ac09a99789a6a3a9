#pragma once

#include "platform/CompositingDetector.h"

#include <memory>
#include <xcb/xcb.h>

class XcbConnection;

// Watches the owner of the _NET_WM_CM_Sn selection of the default screen, which a compositing manager holds while
// it runs. The first question opens a connection of its own that receives the owner's changes (XFixes); from then
// on the answer is kept current and every change is announced. Off X11 (offscreen, Wayland) the platform
// composites itself, so the answer is yes.
class X11CompositingDetector final : public CompositingDetector
{
    Q_OBJECT

public:
    explicit X11CompositingDetector(QObject *parent = nullptr);
    ~X11CompositingDetector() override;

    bool isCompositingActive() override;
    // Types the window as one following the pointer, as a dragged icon does (_NET_WM_WINDOW_TYPE_DND): the type
    // compositors leave without a shadow (picom's and compton's configurations, mutter). Sent over the toolkit's own
    // connection, so it is there before the toolkit maps the window.
    void leaveUnshadowed(quintptr window) override;
    // Holds the display server (GrabServer on the toolkit's connection, which sends the change) while `change`
    // runs; the compositing manager composes its next frame once the window has its new pixels. The grab lasts a
    // paint of the window (a few milliseconds); a change within a change runs inside the same grab.
    void showAtOnce(const std::function<void()> &change) override;
    // The shape widened to both places, the pixels copied back, the shape narrowed to the old place: drawing into a
    // window is cut to its shape, which holds the pixels' old place before and their new one after. Sent in one batch
    // on the toolkit's connection, after the toolkit's move of the window.
    void keepShownInPlace(quintptr window, QPoint moved, const QRegion &shown) override;

private:
    bool startWatching();
    void readEvents();
    void setActive(bool active);

    std::unique_ptr<XcbConnection> m_connection;
    bool m_asked = false;
    xcb_atom_t m_windowType = XCB_NONE;
    xcb_atom_t m_dragIconType = XCB_NONE;
    bool m_active = true;
    bool m_showingAtOnce = false;
    unsigned char m_selectionNotifyEvent = 0;
};
