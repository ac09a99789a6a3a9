#pragma once

// How long another process's main thread goes without handling its X events, seen from outside: a thread of the
// probe keeps one _NET_WM_PING in flight to one of the process's windows, and Qt answers it from the main thread
// (the X connection's reader thread only queues it). A slow answer is a stall of that thread, or of the X server
// when it is busy with a long request (a large image, a capture): a plain request sent with each ping times the
// server's own round trip, and what the answer took beyond it is the net stall. The net figure flatters a process
// whose own requests keep the server busy, so the raw answer time is kept beside it. The longest of these over a
// stretch of time is its longest stall, to within the ping spacing (the same process at rest gives the floor).
// Pings wake the process every few milliseconds, which keeps it from ever being quiet: pause() rests them (during
// the pauses between turns) and resume() sends the next one at once (with the key-down that ends a pause).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

class MainThreadPing
{
public:
    using Clock = std::chrono::steady_clock;

    struct Stall {
        double milliseconds = 0; // the answer beyond the server's round trip
        double answerMilliseconds = 0; // the raw stall
        double serverMilliseconds = 0;
        Clock::time_point sentAt;
    };

    // Pings the first top-level window of `pid` named `windowName` (any of its windows if none is named so).
    MainThreadPing(long pid, const std::string &windowName)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        m_window = findWindow(pid, windowName);
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_window == XCB_NONE || m_wake < 0) {
            return;
        }
        // The answer goes to the root window with these masks; only a window manager may select redirection.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_thread = std::thread([this] { run(); });
    }

    ~MainThreadPing()
    {
        m_stopping = true;
        wake();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_wake >= 0) {
            close(m_wake);
        }
        xcb_disconnect(m_connection);
    }

    MainThreadPing(const MainThreadPing &) = delete;
    MainThreadPing &operator=(const MainThreadPing &) = delete;

    bool isRunning() const { return m_thread.joinable(); }

    // Starts a new stretch: the longest answer is counted from here.
    void reset()
    {
        const std::lock_guard lock(m_mutex);
        m_longest = {};
        m_longestRaw = {};
        m_stretch.clear();
        m_longestServer = 0;
        m_resetAt = Clock::now();
    }

    // Sends no more pings after the one in flight, until resume().
    void pause()
    {
        const std::lock_guard lock(m_mutex);
        m_paused = true;
    }

    // Sends a ping now and every few milliseconds from then on.
    void resume()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_paused = false;
            m_resumed = true;
        }
        wake();
    }

    // The longest stall of the stretch so far, net of the server's round trip; a ping still unanswered counts with
    // its age.
    Stall longest() const
    {
        const std::lock_guard lock(m_mutex);
        Stall result = m_longest;
        if (const std::optional<Stall> open = unanswered(); open && open->milliseconds > result.milliseconds) {
            result = *open;
        }
        return result;
    }

    // The longest raw stall of the stretch so far: the answer's whole time, the server's round trip included.
    Stall longestRaw() const
    {
        const std::lock_guard lock(m_mutex);
        Stall result = m_longestRaw;
        if (const std::optional<Stall> open = unanswered();
            open && open->answerMilliseconds > result.answerMilliseconds) {
            result = *open;
        }
        return result;
    }

    // The longest stalls, net and raw, of the pings sent from `from` to `to` within the stretch (answered ones only).
    std::pair<Stall, Stall> longestBetween(Clock::time_point from, Clock::time_point to) const
    {
        const std::lock_guard lock(m_mutex);
        Stall net;
        Stall raw;
        for (const Stall &stall : m_stretch) {
            if (stall.sentAt < from || stall.sentAt > to) {
                continue;
            }
            if (stall.milliseconds > net.milliseconds) {
                net = stall;
            }
            if (stall.answerMilliseconds > raw.answerMilliseconds) {
                raw = stall;
            }
        }
        return { net, raw };
    }

    // The X server's longest round trip of the stretch so far.
    double longestServerRoundTrip() const
    {
        const std::lock_guard lock(m_mutex);
        return m_longestServer;
    }

private:
    static constexpr auto spacing = std::chrono::milliseconds(2);

    // One ping and the plain request sent with it.
    struct Round {
        uint32_t serial = 0;
        unsigned int request = 0;
        Clock::time_point sentAt;
        std::optional<Clock::time_point> answeredAt;
        std::optional<Clock::time_point> repliedAt;
    };

    static double milliseconds(Clock::duration duration)
    {
        return std::chrono::duration<double, std::milli>(duration).count();
    }

    // The ping in flight, as a stall of its age so far. With the lock held.
    std::optional<Stall> unanswered() const
    {
        if (!m_round || m_round->sentAt < m_resetAt || m_round->answeredAt) {
            return std::nullopt;
        }
        const double age = milliseconds(Clock::now() - m_round->sentAt);
        const double server = m_round->repliedAt ? milliseconds(*m_round->repliedAt - m_round->sentAt) : 0;
        return Stall { age - server, age, server, m_round->sentAt };
    }

    void wake()
    {
        if (m_wake >= 0) {
            const uint64_t one = 1;
            (void)!write(m_wake, &one, sizeof one);
        }
    }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        free(reply);
        return result;
    }

    std::optional<std::string> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 256), nullptr);
        std::optional<std::string> value;
        if (reply && reply->type != XCB_NONE) {
            value = std::string(
                static_cast<const char *>(xcb_get_property_value(reply)), size_t(xcb_get_property_value_length(reply)));
        }
        free(reply);
        return value;
    }

    xcb_window_t findWindow(long pid, const std::string &windowName)
    {
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree) {
            return XCB_NONE;
        }
        xcb_window_t any = XCB_NONE;
        xcb_window_t named = XCB_NONE;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && named == XCB_NONE; ++i) {
            const auto owner = property(children[i], pidAtom, XCB_ATOM_CARDINAL);
            if (!owner || owner->size() != sizeof(uint32_t)) {
                continue;
            }
            uint32_t ownerPid = 0;
            std::memcpy(&ownerPid, owner->data(), sizeof ownerPid);
            if (long(ownerPid) != pid) {
                continue;
            }
            if (any == XCB_NONE) {
                any = children[i];
            }
            if (property(children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY) == windowName) {
                named = children[i];
            }
        }
        free(tree);
        return named != XCB_NONE ? named : any;
    }

    void send(uint32_t serial)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = m_protocols;
        event.data.data32[0] = m_ping;
        event.data.data32[1] = serial; // the timestamp field, handed back unchanged
        event.data.data32[2] = m_window;
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    void run()
    {
        uint32_t serial = 0;
        std::optional<Clock::time_point> nextSend = Clock::now();
        pollfd descriptors[] = { { xcb_get_file_descriptor(m_connection), POLLIN, 0 }, { m_wake, POLLIN, 0 } };
        while (!m_stopping && !xcb_connection_has_error(m_connection)) {
            bool paused = false;
            {
                const std::lock_guard lock(m_mutex);
                paused = m_paused;
                // Resumed: the next ping goes now, not after what is left of the spacing.
                if (std::exchange(m_resumed, false) && !m_round) {
                    nextSend = Clock::now();
                }
            }
            if (nextSend && !paused && Clock::now() >= *nextSend) {
                send(++serial);
                const unsigned int request = xcb_get_input_focus(m_connection).sequence;
                xcb_flush(m_connection);
                const std::lock_guard lock(m_mutex);
                m_round = Round { serial, request, Clock::now(), std::nullopt, std::nullopt };
                nextSend.reset();
            }
            // Wake for the next ping, an answer, a resume, or at least every 50 ms to notice the end.
            int timeout = 50;
            if (nextSend && !paused) {
                timeout = int(std::chrono::ceil<std::chrono::milliseconds>(*nextSend - Clock::now()).count());
            }
            (void)poll(descriptors, 2, std::max(0, timeout));
            if (descriptors[1].revents & POLLIN) {
                uint64_t count = 0;
                (void)!read(m_wake, &count, sizeof count);
            }
            const Clock::time_point now = Clock::now();
            const std::lock_guard lock(m_mutex);
            // Reading the events also reads the reply, which is only looked up afterwards.
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && m_round) {
                    const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                    if (message->type == m_protocols && message->data.data32[0] == m_ping
                        && message->data.data32[1] == m_round->serial) {
                        m_round->answeredAt = now;
                    }
                }
                free(event);
            }
            if (m_round && !m_round->repliedAt) {
                void *reply = nullptr;
                xcb_generic_error_t *error = nullptr;
                if (xcb_poll_for_reply(m_connection, m_round->request, &reply, &error) != 0) {
                    m_round->repliedAt = now;
                    m_longestServer = std::max(m_longestServer, milliseconds(now - m_round->sentAt));
                    free(reply);
                    free(error);
                }
            }
            if (m_round && m_round->answeredAt && m_round->repliedAt) {
                const double answer = milliseconds(*m_round->answeredAt - m_round->sentAt);
                const double server = milliseconds(*m_round->repliedAt - m_round->sentAt);
                if (m_round->sentAt >= m_resetAt) {
                    const Stall stall { answer - server, answer, server, m_round->sentAt };
                    m_stretch.push_back(stall);
                    if (stall.milliseconds > m_longest.milliseconds) {
                        m_longest = stall;
                    }
                    if (stall.answerMilliseconds > m_longestRaw.answerMilliseconds) {
                        m_longestRaw = stall;
                    }
                }
                m_round.reset();
                nextSend = now + spacing;
            }
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_protocols = XCB_NONE;
    xcb_atom_t m_ping = XCB_NONE;
    std::thread m_thread;
    std::atomic<bool> m_stopping = false;
    mutable std::mutex m_mutex;
    int m_wake = -1; // an eventfd that ends the wait of a paused or resumed thread
    bool m_paused = false;
    bool m_resumed = false;
    Stall m_longest;
    Stall m_longestRaw;
    std::vector<Stall> m_stretch; // every answered ping of the stretch
    double m_longestServer = 0;
    Clock::time_point m_resetAt = Clock::now();
    std::optional<Round> m_round;
};
