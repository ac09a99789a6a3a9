/*
 * Lends one kept connection to one borrower at a time under a mutex, and opens new connections
 * outside the lock. A warm-up that holds the loan is interrupted through m_wanted and waited for
 * on m_warmUpEnded. Any other holder makes the caller open a private connection. Connections that
 * leave the keeper are destroyed after the lock has been dropped.
 */
#include "platform/linux/X11GrabConnectionKeeper.h"

#include <utility>

X11GrabConnectionKeeper::X11GrabConnectionKeeper(QByteArray displayName)
    : m_displayName(std::move(displayName))
{
}

std::unique_ptr<X11GrabConnection> X11GrabConnectionKeeper::borrow(bool &isKept, bool forWarmUp)
{
    std::unique_ptr<X11GrabConnection> connection;
    {
        std::unique_lock lock(m_mutex);
        // Raising m_waiting makes rest() return false, so the warm-up finishes and gives the
        // connection back.
        if (m_lent && m_lentToWarmUp) {
            // The warm-up stops resting and finishes what is left at once.
            ++m_waiting;
            m_wanted.notify_all();
            m_warmUpEnded.wait(lock, [this] { return !m_lent || !m_lentToWarmUp; });
            --m_waiting;
        }
        // m_idle may be null here, on the first borrow or after release(); the freshly opened
        // connection then becomes the kept one.
        isKept = !m_lent;
        if (isKept) {
            m_lent = true;
            m_lentToWarmUp = forWarmUp;
            connection = std::move(m_idle);
        }
    }
    if (connection) {
        return connection;
    }
    // The connection is opened after the lock is dropped, so a slow or failing connect does not
    // block other threads.
    try {
        return std::make_unique<X11GrabConnection>(m_displayName);
    } catch (...) {
        // Undoes the loan, so a borrower waiting on m_warmUpEnded is not left waiting for a
        // connection that never comes back.
        if (isKept) {
            const std::lock_guard lock(m_mutex);
            m_lent = false;
            m_lentToWarmUp = false;
            m_warmUpEnded.notify_all();
        }
        throw;
    }
}

void X11GrabConnectionKeeper::giveBack(std::unique_ptr<X11GrabConnection> connection)
{
    // Declared before the lock, so a released connection is destroyed only after the mutex is
    // unlocked; the same holds in release().
    std::unique_ptr<X11GrabConnection> released;
    const std::lock_guard lock(m_mutex);
    m_lent = false;
    m_lentToWarmUp = false;
    m_warmUpEnded.notify_all();
    if (std::exchange(m_releaseOnReturn, false)) {
        released = std::move(connection);
    } else {
        m_idle = std::move(connection);
    }
}

bool X11GrabConnectionKeeper::rest(std::chrono::steady_clock::duration busy)
{
    std::unique_lock lock(m_mutex);
    // Returns true only when the whole `busy` time passed with no session waiting.
    return !m_wanted.wait_for(lock, busy, [this] { return m_waiting > 0; });
}

void X11GrabConnectionKeeper::release()
{
    std::unique_ptr<X11GrabConnection> released;
    const std::lock_guard lock(m_mutex);
    if (m_lent) {
        m_releaseOnReturn = true;
    } else {
        released = std::move(m_idle);
    }
}
