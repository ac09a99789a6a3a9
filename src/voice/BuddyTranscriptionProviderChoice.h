#pragma once

#include "core/Scheduler.h"
#include "services/WorkerRequestHeadersProvider.h"
#include "voice/BuddyTranscriptionProvider.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class OnDeviceSpeechRecognizer;
class TranscriptionKeyStore;

// Picks the speech-to-text back end from the bundle's "VoiceTranscriptionProvider": the streaming service unless
// the bundle names another one; the upload service only when its API key is configured; the on-device recognizer
// for "apple". Dictation asks for a new provider when it is created and at each refresh; every on-device provider
// shares one recognizer, so a refresh keeps the loaded model. Main thread.
class BuddyTranscriptionProviderChoice : public QObject
{
    Q_OBJECT

public:
    // `keyStore` may be null (no secret store); it must outlive the choice otherwise.
    BuddyTranscriptionProviderChoice(Scheduler &scheduler, TranscriptionKeyStore *keyStore,
        WorkerRequestHeadersProvider workerRequestHeadersProvider = deviceWorkerRequestHeadersProvider(),
        QObject *parent = nullptr);

    std::shared_ptr<BuddyTranscriptionProvider> makeTranscriptionProvider() const;

    // Where the two services are (the streaming one as the bundle configures it); tests point them at loopback fakes.
    QUrl streamingEndpoint;
    QUrl uploadEndpoint;

Q_SIGNALS:
    // The upload key appeared or went away: a refresh may now choose differently.
    void availabilityChanged();

private:
    Scheduler &m_scheduler;
    QPointer<TranscriptionKeyStore> m_keyStore;
    WorkerRequestHeadersProvider m_workerRequestHeadersProvider;
    mutable std::shared_ptr<OnDeviceSpeechRecognizer> m_onDeviceRecognizer;
};
