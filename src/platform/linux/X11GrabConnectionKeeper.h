#pragma once

#include "platform/linux/X11GrabConnection.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Keeps the screen grabber's connection between captures and lends it to one session at a time; a session that
// starts while another holds it gets a connection of its own. Any thread.
class X11GrabConnectionKeeper
{
public:
    explicit X11GrabConnectionKeeper(QByteArray displayName);

    // The kept connection, opened when there is none; a connection of its own while a capture holds the kept one.
    // A warm-up holding it is waited for: it is preparing exactly what the caller needs, and a second connection
    // would attach and fault in every buffer again. `forWarmUp` marks the loan as a warm-up's. `isKept` tells
    // whether the connection must be given back. Throws ScreenGrabError.
    std::unique_ptr<X11GrabConnection> borrow(bool &isKept, bool forWarmUp = false);
    void giveBack(std::unique_ptr<X11GrabConnection> connection);

    // A warm-up's rest between two of its steps: `busy` long, or until a session waits for the connection. False
    // when a session waits, now or from the start.
    bool rest(std::chrono::steady_clock::duration busy);

    // Closes the kept connection now, or as it comes back when it is lent.
    void release();

private:
    const QByteArray m_displayName;
    std::mutex m_mutex;
    std::unique_ptr<X11GrabConnection> m_idle;
    bool m_lent = false;
    bool m_lentToWarmUp = false;
    bool m_releaseOnReturn = false;
    std::condition_variable m_warmUpEnded;
    int m_waiting = 0; // sessions waiting for a warm-up to end
    std::condition_variable m_wanted;
};
