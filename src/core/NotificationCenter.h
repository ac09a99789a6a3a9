#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// Process-wide named notifications between components that do not know each other (the panel is closed by
// "pemoDismissPanel", posted by the companion manager and the panel view). Main thread only.
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    static NotificationCenter &defaultCenter();

    void post(const QString &name, const QVariantMap &userInfo = {});

    // Calls `handler` for every notification named `name` until `context` is destroyed or the connection is
    // disconnected.
    QMetaObject::Connection observe(
        const QString &name, QObject *context, std::function<void(const QVariantMap &)> handler);

Q_SIGNALS:
    void posted(const QString &name, const QVariantMap &userInfo);
};

namespace Notifications {
inline const QString pemoDismissPanel = QStringLiteral("pemoDismissPanel");
}
