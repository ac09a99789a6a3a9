#include "realtime/PemoRealtimeSocketController.h"

#include <QWebSocket>
#include <QWebSocketProtocol>

PemoRealtimeSocketController::PemoRealtimeSocketController(QObject *parent)
    : QObject(parent)
{
}

PemoRealtimeSocketController::~PemoRealtimeSocketController()
{
    closeSocket(QWebSocketProtocol::CloseCodeNormal);
}

void PemoRealtimeSocketController::closeSocket(int closeCode)
{
    if (m_socket) {
        m_socket->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode));
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void PemoRealtimeSocketController::disconnect()
{
    closeSocket(QWebSocketProtocol::CloseCodeNormal);
    m_connectionState = ConnectionState::disconnected;
}

QCoro::Task<void> PemoRealtimeSocketController::send(QMap<QString, JSONValue> message)
{
    if (m_connectionState != ConnectionState::ready || !m_socket) {
        throw PemoRealtimeConnectionClosedError();
    }
    m_socket->sendTextMessage(QString::fromUtf8(JSONValue::object(std::move(message)).serialized()));
    co_return;
}

void PemoRealtimeSocketController::handleDisconnect(std::optional<QString> error)
{
    closeSocket(QWebSocketProtocol::CloseCodeGoingAway);
    m_connectionState = ConnectionState::disconnected;
    if (onDisconnected) {
        onDisconnected(std::move(error));
    }
}
