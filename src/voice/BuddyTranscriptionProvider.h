#pragma once

#include "core/CancelToken.h"
#include "voice/BuddyStreamingTranscriptionSession.h"
#include "voice/BuddyTranscriptionError.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// A speech-to-text back end (on-device, streaming service or upload service) as dictation sees it: it describes
// itself and opens one recording session at a time. Created and asked on the main thread.
class BuddyTranscriptionProvider
{
public:
    using TextCallback = std::function<void(const QString &)>;
    using ErrorCallback = std::function<void(const BuddyTranscriptionError &)>;

    virtual ~BuddyTranscriptionProvider() = default;

    // Short name shown and logged ("AssemblyAI", "OpenAI", ...).
    virtual QString displayName() const = 0;
    // Whether dictation must also hold the speech-recognition permission.
    virtual bool requiresSpeechRecognitionPermission() const = 0;
    virtual bool isConfigured() const = 0;
    virtual std::optional<QString> unavailableExplanation() const = 0;

    // Opens the session of one recording and returns it once it can take audio. Throws a
    // BuddyTranscriptionError (or another std::exception) to refuse the recording; when `cancelToken` is
    // cancelled (the user let go meanwhile) it may stop early and throw. The callbacks may be called on any
    // thread, any number of times: each transcript update replaces the previous running text.
    virtual QCoro::Task<std::shared_ptr<BuddyStreamingTranscriptionSession>> startStreamingSession(QStringList keyterms,
        TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady, ErrorCallback onError,
        CancelToken cancelToken)
        = 0;

    // Readies, off the main thread, what every recording needs and costs little to keep (the recogniser's
    // libraries), long before the first key-down.
    virtual void prepareEngine() { }
    // Starts loading, off the main thread, what the next recording needs (a speech model); a dictation is about to
    // start.
    virtual void prepareForRecording() { }
    // Lets go of what is kept loaded between recordings; called after a quiet period without dictation. The next
    // recording loads it again.
    virtual void releaseIdleResources() { }
};
