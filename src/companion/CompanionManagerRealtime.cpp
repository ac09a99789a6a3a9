// The realtime session's hooks into the companion. The realtime voice session gives the handlers their
// behaviour; here they are wired once, each holding the manager weakly.
#include "companion/CompanionManager.h"

#include "account/AuthManager.h"
#include "companion/WorkerRequestHeadersProvider.h"

void CompanionManager::configureRealtimeCallbacks()
{
    if (m_hasConfiguredRealtimeCallbacks) {
        return;
    }
    m_hasConfiguredRealtimeCallbacks = true;
    QPointer<CompanionManager> self(this);
    PemoRealtimeSocketController &controller = m_realtimeSocketController;
    // The socket opens with the same headers as every other backend request of a turn. The provider keeps this
    // lambda alive until the token has come, so its capture outlives the coroutine.
    controller.requestHeadersProvider = defaultWorkerRequestHeadersProvider(
        [authManager = m_authManager]() -> QCoro::Task<std::optional<QString>> {
            if (!authManager) {
                co_return std::nullopt;
            }
            QCoro::Task<std::optional<QString>> token = authManager->accessToken();
            co_return co_await std::move(token);
        },
        m_inferenceTurns);
    controller.onReady = [self] {
        if (self) {
            self->handleRealtimeReady();
        }
    };
    controller.onDisconnected = [self](const std::optional<PemoRealtimeSocketError> &error) {
        if (self) {
            self->handleRealtimeDisconnected(error ? std::optional<QString>(error->description()) : std::nullopt);
        }
    };
    controller.onUserTranscript = [self](const QString &text) {
        if (self) {
            self->handleRealtimeUserTranscript(text);
        }
    };
    controller.onAssistantTextDelta = [self](const QString &text) {
        if (self) {
            self->handleRealtimeAssistantTextDelta(text);
        }
    };
    controller.onAssistantTextDone = [self](const QString &text) {
        if (self) {
            self->handleRealtimeAssistantTextDone(text);
        }
    };
    controller.onAssistantAudioChunk = [self](const QByteArray &data) {
        if (self) {
            self->handleRealtimeAssistantAudioChunk(data);
        }
    };
    controller.onAssistantAudioDone = [self] {
        if (self) {
            self->handleRealtimeAssistantAudioDone();
        }
    };
    controller.onAssistantError = [self](const QString &text) {
        if (self) {
            self->handleRealtimeAssistantError(text);
        }
    };
    controller.onPointDirective = [self](const PemoRealtimePointDirective &directive) {
        if (self) {
            self->handleRealtimePointDirective(directive);
        }
    };
    controller.onDesktopActionRequest = [self](const PemoDesktopActionRequest &request) {
        if (self) {
            self->handleRealtimeDesktopActionRequest(request);
        }
    };
}

void CompanionManager::handleRealtimeReady() { }

void CompanionManager::handleRealtimeDisconnected(const std::optional<QString> &) { }

void CompanionManager::handleRealtimeUserTranscript(const QString &) { }

void CompanionManager::handleRealtimeAssistantTextDelta(const QString &text)
{
    m_currentRealtimeAssistantTextBuffer += text;
}

void CompanionManager::handleRealtimeAssistantTextDone(const QString &) { }

void CompanionManager::handleRealtimeAssistantAudioChunk(const QByteArray &) { }

void CompanionManager::handleRealtimeAssistantAudioDone() { }

void CompanionManager::handleRealtimeAssistantError(const QString &) { }

void CompanionManager::handleRealtimePointDirective(const PemoRealtimePointDirective &) { }

void CompanionManager::handleRealtimeDesktopActionRequest(const PemoDesktopActionRequest &) { }
