#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Cooperative cancellation for one running operation. Copies share one state: whoever holds a copy can cancel,
// and the operation checks isCancelled() at each point where cancelling must take effect. Cancelling is
// thread-safe; callbacks registered with onCancel() run on the cancelling thread, once.
class CancelToken
{
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;

    // Runs `callback` when the token is cancelled (at once when it already is). With a `context`, the callback is
    // dropped when that object is destroyed first; with none, it always runs.
    void onCancel(QObject *context, std::function<void()> callback) const;

    // Calls abort() on `object` (a QNetworkReply, for one) when the token is cancelled.
    template<typename T> void abortOnCancel(T *object) const
    {
        onCancel(object, [object] { object->abort(); });
    }

    // A token that is cancelled when this one is, but can also be cancelled on its own.
    CancelToken child() const;

    // Copies of one token are equal; a child is another token.
    bool operator==(const CancelToken &other) const { return m_state == other.m_state; }

private:
    struct Callback {
        bool hasContext = false;
        QPointer<QObject> context;
        std::function<void()> function;
    };
    struct State {
        mutable std::mutex mutex;
        bool cancelled = false;
        std::vector<Callback> callbacks;
    };
    std::shared_ptr<State> m_state;
};
