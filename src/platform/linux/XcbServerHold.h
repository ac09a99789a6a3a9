#pragma once

#include <xcb/xcb.h>

// Holds off every other client of the server while it lives. Let go whatever happens meanwhile: a grab left behind
// would freeze every other program on the desktop.
class XcbServerHold
{
public:
    explicit XcbServerHold(xcb_connection_t *xcb)
        : m_xcb(xcb)
    {
        xcb_grab_server(m_xcb);
    }
    ~XcbServerHold()
    {
        xcb_ungrab_server(m_xcb);
        xcb_flush(m_xcb);
    }
    XcbServerHold(const XcbServerHold &) = delete;
    XcbServerHold &operator=(const XcbServerHold &) = delete;

private:
    xcb_connection_t *m_xcb;
};
