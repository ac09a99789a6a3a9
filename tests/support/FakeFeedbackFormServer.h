#pragma once

#include "support/LoopbackHttpServer.h"

#include <QJsonObject>

// The feedback form service: POST /f/pemo-feedback answers with the status and body set here, or holds the request
// unanswered. Every body received is kept.
class FakeFeedbackFormServer : public LoopbackHttpServer
{
    Q_OBJECT

public:
    explicit FakeFeedbackFormServer(QObject *parent = nullptr);

    QUrl formUrl() const;
    void answer(int status, const QByteArray &body = QByteArray()) { m_status = status, m_body = body, m_hold = false; }
    void holdRequests() { m_hold = true; }

    QList<QByteArray> receivedBodies() const;
    QJsonObject lastSubmission() const;

private:
    int m_status = 200;
    QByteArray m_body = "{\"ok\":true}";
    bool m_hold = false;
};
