/*
 * Shares one mutex-guarded state among copies; cancel() sets the flag once and runs the stored
 * callbacks, and child() chains a new state onto this one.
 */
#include "core/CancelToken.h"

CancelToken::CancelToken()
    : m_state(std::make_shared<State>())
{
}

void CancelToken::cancel() const
{
    std::vector<Callback> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled) {
            return;
        }
        m_state->cancelled = true;
        // Callbacks are moved out and run after the lock is released, so a callback may use this
        // token without deadlock; a second cancel() returns early.
        callbacks.swap(m_state->callbacks);
    }
    for (auto &callback : callbacks) {
        if (!callback.hasContext || callback.context) {
            callback.function();
        }
    }
}

bool CancelToken::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancelToken::onCancel(QObject *context, std::function<void()> callback) const
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            m_state->callbacks.push_back(
                Callback { context != nullptr, QPointer<QObject>(context), std::move(callback) });
            return;
        }
    }
    callback();
}

CancelToken CancelToken::child() const
{
    CancelToken child;
    std::weak_ptr<State> weakChild = child.m_state;
    // Holds the child's state weakly, so a dropped child is not kept alive by its parent.
    onCancel(nullptr, [weakChild] {
        if (auto state = weakChild.lock()) {
            CancelToken token;
            token.m_state = std::move(state);
            token.cancel();
        }
    });
    return child;
}
