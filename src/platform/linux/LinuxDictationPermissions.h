#pragma once

#include "platform/DictationPermissions.h"

// PulseAudio and PipeWire grant every desktop application the microphone, and on-device recognition never leaves
// the machine, so both permissions are authorized and no prompt exists to bring forward.
class LinuxDictationPermissions final : public DictationPermissions
{
public:
    DictationAuthorizationStatus microphoneAuthorizationStatus() const override;
    DictationAuthorizationStatus speechRecognitionAuthorizationStatus() const override;
    QCoro::Task<bool> requestMicrophoneAccess() override;
    QCoro::Task<DictationAuthorizationStatus> requestSpeechRecognitionAuthorization() override;
    void bringApplicationToFront() override;
};
