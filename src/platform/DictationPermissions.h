#pragma once

#include <qcoro/qcorotask.h>

// Where a privacy permission stands.
enum class DictationAuthorizationStatus {
    notDetermined,
    restricted,
    denied,
    authorized,
};

// The microphone and speech-recognition permissions that dictation needs, and the system prompts that ask for
// them. On Linux both are granted (the sound server has no per-application grant); a test double scripts every
// other answer. Main thread only.
class DictationPermissions
{
public:
    virtual ~DictationPermissions() = default;

    virtual DictationAuthorizationStatus microphoneAuthorizationStatus() const = 0;
    virtual DictationAuthorizationStatus speechRecognitionAuthorizationStatus() const = 0;

    // Ask the user; each completes once, with the answer.
    virtual QCoro::Task<bool> requestMicrophoneAccess() = 0;
    virtual QCoro::Task<DictationAuthorizationStatus> requestSpeechRecognitionAuthorization() = 0;

    // Brings the application in front of other applications so that a permission prompt is seen.
    virtual void bringApplicationToFront() = 0;
};
