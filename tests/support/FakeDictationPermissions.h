#pragma once

#include "platform/DictationPermissions.h"

#include <QObject>

// Permissions whose statuses the test sets. A request either answers at once with `microphoneAnswer` /
// `speechRecognitionAnswer`, or, with `holdRequests`, waits until the test calls answer...().
class FakeDictationPermissions final
    : public QObject
    , public DictationPermissions
{
    Q_OBJECT

public:
    DictationAuthorizationStatus microphoneStatus = DictationAuthorizationStatus::authorized;
    DictationAuthorizationStatus speechRecognitionStatus = DictationAuthorizationStatus::authorized;
    bool microphoneAnswer = true;
    DictationAuthorizationStatus speechRecognitionAnswer = DictationAuthorizationStatus::authorized;
    bool holdRequests = false;

    int microphoneRequestCount = 0;
    int speechRecognitionRequestCount = 0;
    int bringToFrontCount = 0;

    DictationAuthorizationStatus microphoneAuthorizationStatus() const override { return microphoneStatus; }
    DictationAuthorizationStatus speechRecognitionAuthorizationStatus() const override
    {
        return speechRecognitionStatus;
    }
    QCoro::Task<bool> requestMicrophoneAccess() override;
    QCoro::Task<DictationAuthorizationStatus> requestSpeechRecognitionAuthorization() override;
    void bringApplicationToFront() override { ++bringToFrontCount; }

    // Answers a held microphone request: the status becomes authorized or denied, as a system prompt does.
    void answerMicrophone(bool granted);

Q_SIGNALS:
    void microphoneAnswered();
};
