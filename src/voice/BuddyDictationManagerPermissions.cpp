// The permission step of a dictation start: microphone, and speech recognition when the provider needs it.

#include "core/Async.h"
#include "voice/BuddyDictationManager.h"
#include "voice/BuddyDictationPermissionRequest.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace {

// Within this time after a request ended, a start answers from the microphone status instead of asking again.
constexpr std::chrono::milliseconds kRecentRequestWindow { 1000 };

// A request that has already finished answers at once, because its finished signal has fired and
// will not fire again. A request already deleted counts as not granted.
QCoro::Task<bool> awaitRequest(QPointer<BuddyDictationPermissionRequest> request)
{
    if (!request) {
        co_return false;
    }
    if (const auto result = request->result()) {
        co_return *result;
    }
    const bool granted = co_await qCoro(request.data(), &BuddyDictationPermissionRequest::finished);
    co_return granted;
}

} // namespace

// True only when a system prompt would appear: the microphone is undecided, or the provider needs
// speech recognition and that is undecided. Denied or restricted statuses give false.
bool BuddyDictationManager::needsInitialPermissionPrompt() const
{
    if (m_permissions.microphoneAuthorizationStatus() == DictationAuthorizationStatus::notDetermined) {
        return true;
    }
    return m_transcriptionProvider->requiresSpeechRecognitionPermission()
        && m_permissions.speechRecognitionAuthorizationStatus() == DictationAuthorizationStatus::notDetermined;
}

QCoro::Task<bool> BuddyDictationManager::ensureDictationPermissions()
{
    // The manager may be destroyed while this coroutine is suspended. self then turns null, and
    // each resumption checks it before touching members.
    QPointer<BuddyDictationManager> self(this);
    if (m_activePermissionRequest) {
        auto joining = awaitRequest(m_activePermissionRequest);
        co_return co_await std::move(joining);
    }
    // For example, a request that ended at 5.000 s and a start at 5.400 s are 400 ms apart, under
    // 1000 ms. Only the microphone status is read: denied or restricted give false, and authorized
    // or notDetermined give true.
    if (m_lastPermissionRequestCompletedAt
        && m_scheduler.monotonicNow() - *m_lastPermissionRequestCompletedAt < kRecentRequestWindow) {
        const auto status = m_permissions.microphoneAuthorizationStatus();
        co_return status != DictationAuthorizationStatus::denied &&status != DictationAuthorizationStatus::restricted;
    }

    // The manager is the parent of the request object. This start releases it with deleteLater
    // once the answer arrives.
    auto *request = new BuddyDictationPermissionRequest(this);
    m_activePermissionRequest = request;
    QPointer<BuddyDictationPermissionRequest> guard(request);
    // The request runs to its end even when the start that began it is abandoned; later starts join it.
    spawn(this, [self, guard]() -> QCoro::Task<> {
        // Both pointers are checked before use, and guard again after the await, so finish is
        // never called on a deleted request.
        if (!self || !guard) {
            co_return;
        }
        auto requesting = self->requestDictationPermissions();
        const bool granted = co_await std::move(requesting);
        if (guard) {
            guard->finish(granted);
        }
    });
    // The starting call and any joining calls await the same request object, so all of them get
    // one answer.
    auto waiting = awaitRequest(guard);
    const bool granted = co_await std::move(waiting);
    if (!self) {
        co_return false;
    }
    // The slot is cleared only while it still names this request, so a newer request stored there
    // is kept.
    if (m_activePermissionRequest == request) {
        m_activePermissionRequest = nullptr;
    }
    request->deleteLater();
    // Setting the time after the answer opens the recent window. Starts that follow straight after
    // a prompt read the status instead of asking again.
    m_lastPermissionRequestCompletedAt = m_scheduler.monotonicNow();
    co_return granted;
}

// The microphone comes first. Speech recognition is asked only after the microphone is granted and
// only when the provider requires it. Each refusal records an error with a log text and a notice
// in English and Spanish.
QCoro::Task<bool> BuddyDictationManager::requestDictationPermissions()
{
    QPointer<BuddyDictationManager> self(this);
    auto microphone = requestMicrophonePermissionIfNeeded();
    if (!co_await std::move(microphone)) {
        if (self) {
            setLastError(QStringLiteral("microphone permission is required for push to talk."),
                VoiceInputNotice {
                    { QStringLiteral("Microphone permission is required for push to talk."),
                        QStringLiteral("Pemo necesita permiso para usar el micrófono al hablar con el atajo.") },
                    std::nullopt });
        }
        co_return false;
    }
    if (!self) {
        co_return false;
    }
    if (m_transcriptionProvider->requiresSpeechRecognitionPermission()) {
        auto speech = requestSpeechRecognitionPermissionIfNeeded();
        const bool granted = co_await std::move(speech);
        if (!self) {
            co_return false;
        }
        if (!granted) {
            setLastError(QStringLiteral("speech recognition permission is required for push to talk."),
                VoiceInputNotice {
                    { QStringLiteral("Speech recognition permission is required for push to talk."),
                        QStringLiteral("Pemo necesita permiso de reconocimiento de voz para hablar con el atajo.") },
                    std::nullopt });
        }
        co_return granted;
    }
    co_return true;
}

// Authorized clears any recorded problem. notDetermined asks the system and records
// microphoneAccessDenied on refusal. Denied and restricted record that problem without prompting.
QCoro::Task<bool> BuddyDictationManager::requestMicrophonePermissionIfNeeded()
{
    QPointer<BuddyDictationManager> self(this);
    switch (m_permissions.microphoneAuthorizationStatus()) {
    case DictationAuthorizationStatus::authorized:
        setCurrentPermissionProblem(std::nullopt);
        co_return true;
    case DictationAuthorizationStatus::notDetermined: {
        auto asking = m_permissions.requestMicrophoneAccess();
        const bool granted = co_await std::move(asking);
        if (!self) {
            co_return false;
        }
        setCurrentPermissionProblem(
            granted ? std::nullopt : std::optional(BuddyDictationPermissionProblem::microphoneAccessDenied));
        co_return granted;
    }
    case DictationAuthorizationStatus::denied:
    case DictationAuthorizationStatus::restricted:
        break;
    }
    // Reached only from denied and restricted, which break out of the switch.
    setCurrentPermissionProblem(BuddyDictationPermissionProblem::microphoneAccessDenied);
    co_return false;
}

QCoro::Task<bool> BuddyDictationManager::requestSpeechRecognitionPermissionIfNeeded()
{
    QPointer<BuddyDictationManager> self(this);
    switch (m_permissions.speechRecognitionAuthorizationStatus()) {
    case DictationAuthorizationStatus::authorized:
        setCurrentPermissionProblem(std::nullopt);
        co_return true;
    case DictationAuthorizationStatus::notDetermined: {
        auto asking = m_permissions.requestSpeechRecognitionAuthorization();
        // The request yields a status, and only authorized counts as granted; any other status is
        // a refusal.
        const bool granted = co_await std::move(asking) == DictationAuthorizationStatus::authorized;
        if (!self) {
            co_return false;
        }
        setCurrentPermissionProblem(
            granted ? std::nullopt : std::optional(BuddyDictationPermissionProblem::speechRecognitionDenied));
        co_return granted;
    }
    case DictationAuthorizationStatus::denied:
    case DictationAuthorizationStatus::restricted:
        break;
    }
    setCurrentPermissionProblem(BuddyDictationPermissionProblem::speechRecognitionDenied);
    co_return false;
}
