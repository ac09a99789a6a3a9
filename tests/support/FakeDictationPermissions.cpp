/*
 * Each request bumps its counter, then either settles at once from the preset answer and updates
 * the matching status, or, for held microphone requests, waits on the microphoneAnswered signal
 * that answerMicrophone emits after setting the status.
 */
#include "support/FakeDictationPermissions.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

QCoro::Task<bool> FakeDictationPermissions::requestMicrophoneAccess()
{
    ++microphoneRequestCount;
    if (holdRequests) {
        // If the fake is gone when the wait resumes, the request answers false without reading any
        // member.
        QPointer<FakeDictationPermissions> self(this);
        co_await qCoro(this, &FakeDictationPermissions::microphoneAnswered);
        if (!self) {
            co_return false;
        }
        co_return microphoneStatus == DictationAuthorizationStatus::authorized;
    }
    microphoneStatus
        = microphoneAnswer ? DictationAuthorizationStatus::authorized : DictationAuthorizationStatus::denied;
    co_return microphoneAnswer;
}

QCoro::Task<DictationAuthorizationStatus> FakeDictationPermissions::requestSpeechRecognitionAuthorization()
{
    ++speechRecognitionRequestCount;
    speechRecognitionStatus = speechRecognitionAnswer;
    co_return speechRecognitionAnswer;
}

void FakeDictationPermissions::answerMicrophone(bool granted)
{
    microphoneStatus = granted ? DictationAuthorizationStatus::authorized : DictationAuthorizationStatus::denied;
    Q_EMIT microphoneAnswered();
}
