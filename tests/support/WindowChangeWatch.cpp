/*
 * Watches one window for outside changes on a separate X connection. The constructor subscribes to
 * property, shape and damage events and then drains what was already queued. changes() collects
 * later events into a set of names.
 */
#include "support/WindowChangeWatch.h"

#include "platform/linux/XcbReply.h"

#include <cstdlib>
#include <xcb/damage.h>
#include <xcb/shape.h>

WindowChangeWatch::WindowChangeWatch(quintptr window)
    : m_xcb(xcb_connect(nullptr, nullptr))
{
    const auto id = xcb_window_t(window);
    static constexpr char name[] = "_NET_WM_WINDOW_OPACITY";
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(m_xcb, xcb_intern_atom(m_xcb, 0, sizeof(name) - 1, name), nullptr));
    m_atom = atom ? atom->atom : XCB_NONE;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_xcb, id, XCB_CW_EVENT_MASK, &mask);
    // Extension events are numbered from the extension's first event code on this connection.
    m_shapeEvent = xcb_get_extension_data(m_xcb, &xcb_shape_id)->first_event + XCB_SHAPE_NOTIFY;
    xcb_shape_select_input(m_xcb, id, 1);
    // DAMAGE needs its version negotiated before any other DAMAGE request.
    XcbReply<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(m_xcb, xcb_damage_query_version(m_xcb, 1, 1), nullptr));
    m_damageEvent = xcb_get_extension_data(m_xcb, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
    xcb_damage_create(m_xcb, xcb_generate_id(m_xcb), id, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    (void)changes(); // what came before the watch
    m_changes.clear();
}

WindowChangeWatch::~WindowChangeWatch()
{
    xcb_disconnect(m_xcb);
}

std::set<std::string> WindowChangeWatch::changes()
{
    // This round trip ensures the server has sent every event caused by earlier requests before
    // the queue is polled.
    XcbReply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_xcb)) {
        // The high bit only marks events that were sent by clients.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY && reinterpret_cast<xcb_property_notify_event_t *>(event)->atom == m_atom) {
            m_changes.insert("opacity");
        } else if (type == m_shapeEvent) {
            m_changes.insert("shape");
        } else if (type == m_damageEvent) {
            m_changes.insert("pixels");
        }
        std::free(event);
    }
    return m_changes;
}
