#include "platform/linux/XcbConnection.h"
#include "platform/linux/XcbReply.h"
#include "support/XvfbDesktop.h"

#include <QCoreApplication>
#include <QTest>

#include <cstring>
#include <gtest/gtest.h>

namespace {

class XcbConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_FALSE(m_connection.hasError());
        ASSERT_NE(m_connection.screen(), nullptr);
        xcb_connection_t *c = m_connection.get();
        // A window of the connection's own, whose property changes are sent to it.
        m_window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_connection.screen()->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, m_connection.screen()->root_visual, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }

    // Changes a property of the window over `sender`, which the server reports to the window's connection.
    void changeProperty(xcb_connection_t *sender)
    {
        const char value[] = "changed";
        xcb_change_property(sender, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
            uint32_t(std::strlen(value)), value);
        xcb_flush(sender);
    }

    // The property changes that have arrived, taken from the connection.
    int drainPropertyChanges()
    {
        int changes = 0;
        m_connection.drainEvents([&](const xcb_generic_event_t &event) {
            const auto &property = reinterpret_cast<const xcb_property_notify_event_t &>(event);
            changes += (event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY && property.window == m_window;
        });
        return changes;
    }

    XcbConnection m_connection;
    xcb_window_t m_window = 0;
    int m_announcements = 0;
};

} // namespace

TEST_F(XcbConnectionTest, EventsHeldBeforeWatchingAndEventsArrivingLaterAreBothAnnounced)
{
    // The event comes in with a reply and waits in xcb's queue: the socket has nothing more to say about it.
    changeProperty(m_connection.get());
    xcbReply(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr));
    m_connection.watch([this] { ++m_announcements; });
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_announcements > 0; }));
    EXPECT_EQ(drainPropertyChanges(), 1);

    // Another client's change reaches the socket.
    const int before = m_announcements;
    XcbConnection other;
    ASSERT_FALSE(other.hasError());
    changeProperty(other.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_announcements > before; }));
    EXPECT_EQ(drainPropertyChanges(), 1);
}

TEST_F(XcbConnectionTest, NothingIsAnnouncedAfterWatchingStops)
{
    m_connection.watch([this] { ++m_announcements; });
    EXPECT_TRUE(m_connection.isWatching());
    m_connection.stopWatching();
    EXPECT_FALSE(m_connection.isWatching());
    // The announcement already queued for held events goes with the watch.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_announcements, 0);
}

TEST_F(XcbConnectionTest, AnUnreachableServerGivesAConnectionWithNothingOnIt)
{
    XcbConnection connection(":4095");
    EXPECT_TRUE(connection.hasError());
    EXPECT_EQ(connection.screen(), nullptr);
    int events = 0;
    connection.drainEvents([&](const xcb_generic_event_t &) { ++events; });
    EXPECT_EQ(events, 0);
}
