#pragma once

#include <QtGlobal>

#include <cstdint>
#include <set>
#include <string>
#include <xcb/xcb.h>

// What anyone changes of one window from now on, seen on an X connection of its own: its pixels (DAMAGE), its
// shape, its _NET_WM_WINDOW_OPACITY. For end-to-end tests that check a capture left our windows alone.
class WindowChangeWatch
{
public:
    explicit WindowChangeWatch(quintptr window);
    ~WindowChangeWatch();
    WindowChangeWatch(const WindowChangeWatch &) = delete;
    WindowChangeWatch &operator=(const WindowChangeWatch &) = delete;

    // What changed so far: "pixels", "shape", "opacity", each once.
    std::set<std::string> changes();

private:
    xcb_connection_t *m_xcb;
    xcb_atom_t m_atom = XCB_NONE;
    uint8_t m_shapeEvent = 0;
    uint8_t m_damageEvent = 0;
    std::set<std::string> m_changes;
};
