#pragma once

#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>

// The analytics service's capture endpoint (POST /batch/), answering as the service does or failing on demand.
class FakeAnalyticsServer : public LoopbackHttpServer
{
    Q_OBJECT

public:
    enum class Mode { Accept, Fail500, Hang };

    explicit FakeAnalyticsServer(QObject *parent = nullptr);

    void setMode(Mode mode) { m_mode = mode; }
    // Every event of every batch received, in order.
    QList<QJsonObject> receivedEvents() const;
    QList<QJsonObject> receivedBatches() const;

private:
    Mode m_mode = Mode::Accept;
};
