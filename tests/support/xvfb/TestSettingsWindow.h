#pragma once

#include "platform/linux/XcbWindowList.h"

#include <QRect>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

// A plain X window owned by a separate connection, standing in for the settings application's window.
class TestSettingsWindow
{
public:
    // The class its window has, for the locators under test to look for.
    static inline const QString windowClass = QStringLiteral("pemo-test-settings");

    TestSettingsWindow(QRect geometry)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            return;
        }
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t values[] = { 1 }; // override-redirect off, so a window manager would manage it
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, qint16(geometry.x()),
            qint16(geometry.y()), quint16(geometry.width()), quint16(geometry.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const char wmClass[] = "pemo-test-settings\0PemoTestSettings";
        xcb_icccm_set_wm_class(m_connection, m_window, sizeof(wmClass), wmClass);
        // Its process, as every toolkit publishes it: the locator follows only windows of a known process.
        setCardinals("_NET_WM_PID", { uint32_t(::getpid()) });
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    ~TestSettingsWindow()
    {
        if (m_window) {
            xcb_destroy_window(m_connection, m_window);
            xcb_flush(m_connection);
        }
        xcb_disconnect(m_connection);
    }
    bool isValid() const { return m_window != 0; }
    quint32 id() const { return m_window; }

    // Sets a 32-bit CARDINAL property, as any client may on its own window.
    void setCardinals(const char *property, std::initializer_list<uint32_t> values)
    {
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(property)), property), nullptr);
        ASSERT_NE(atom, nullptr);
        const std::vector<uint32_t> data(values);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom->atom, XCB_ATOM_CARDINAL, 32,
            uint32_t(data.size()), data.data());
        std::free(atom);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
};

// The entry of the window `id` while it is on screen.
inline std::optional<WindowListEntry> findWindow(XcbWindowList &list, quint32 id)
{
    if (const auto entries = list.windows()) {
        for (const WindowListEntry &entry : *entries) {
            if (entry.windowId == id && entry.isOnScreen) {
                return entry;
            }
        }
    }
    return std::nullopt;
}
