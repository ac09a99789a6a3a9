/*
 * Broadcasts every post through one signal; each observer filters on the name inside its own
 * connection.
 */
#include "core/NotificationCenter.h"

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    Q_EMIT posted(name, userInfo);
}

QMetaObject::Connection NotificationCenter::observe(
    const QString &name, QObject *context, std::function<void(const QVariantMap &)> handler)
{
    // With `context` as the receiver, the handler runs in its thread and is dropped when it is
    // destroyed.
    return connect(this, &NotificationCenter::posted, context,
        [name, handler = std::move(handler)](const QString &postedName, const QVariantMap &userInfo) {
            if (postedName == name) {
                handler(userInfo);
            }
        });
}
