/*
 * Reports both dictation permissions as already authorized: the status queries return authorized,
 * and the request coroutines finish at once with a grant, so no prompt is ever shown and callers
 * never wait on one.
 */
#include "platform/linux/LinuxDictationPermissions.h"

DictationAuthorizationStatus LinuxDictationPermissions::microphoneAuthorizationStatus() const
{
    return DictationAuthorizationStatus::authorized;
}

DictationAuthorizationStatus LinuxDictationPermissions::speechRecognitionAuthorizationStatus() const
{
    return DictationAuthorizationStatus::authorized;
}

QCoro::Task<bool> LinuxDictationPermissions::requestMicrophoneAccess()
{
    co_return true;
}

QCoro::Task<DictationAuthorizationStatus> LinuxDictationPermissions::requestSpeechRecognitionAuthorization()
{
    co_return DictationAuthorizationStatus::authorized;
}

void LinuxDictationPermissions::bringApplicationToFront()
{
    // No system prompt will appear, so there is nothing to bring forward.
}
