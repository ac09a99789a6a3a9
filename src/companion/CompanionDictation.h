#pragma once

#include "core/CancelToken.h"
#include "voice/VoiceInputNotice.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

// What the companion engine needs of push-to-talk dictation: the flags that drive its voice state, the level
// meter, the provider's name for the turn headers, and the calls that start, finish and abandon a shortcut
// dictation. The dictation manager is adapted to it; tests script it. Main thread only. Each change signal
// fires only when its value really changes.
class CompanionDictation : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isRecordingFromKeyboardShortcut() const = 0;
    virtual bool isFinalizingTranscript() const = 0;
    virtual bool isPreparingToRecord() const = 0;
    // Preparing, recording or finalizing.
    virtual bool isDictationInProgress() const = 0;
    virtual double currentAudioPowerLevel() const = 0;
    virtual QString transcriptionProviderDisplayName() const = 0;

    // Starts a shortcut dictation with an empty draft; the final text goes to `submitFinalTranscript`. Returns
    // once the start succeeded (true: recording began) or was refused or abandoned (false); cancelling `token`
    // means the shortcut was let go before recording began.
    virtual QCoro::Task<bool> startPushToTalkFromKeyboardShortcut(
        std::function<void(const QString &)> submitFinalTranscript, CancelToken token)
        = 0;
    // The shortcut was let go: stop recording and wait, bounded, for the final transcript.
    virtual void stopPushToTalkFromKeyboardShortcut() = 0;
    virtual void cancelCurrentDictation(bool preserveDraftText) = 0;
    // Picks the provider anew (the language changed); ignored while a dictation runs.
    virtual void refreshTranscriptionProvider() = 0;
    // Readies, in the background, what every dictation needs and costs little to keep.
    virtual void prepareTranscriptionEngine() = 0;

Q_SIGNALS:
    void isRecordingFromKeyboardShortcutChanged(bool value);
    void isFinalizingTranscriptChanged(bool value);
    void isPreparingToRecordChanged(bool value);
    void currentAudioPowerLevelChanged(double value);
    // The running shortcut dictation's transcript has its first words.
    void speechRecognized();
    // A dictation could not start, or ended in an error without text (not when abandoned or cancelled), and its
    // state has settled; `notice` is what the user is to be told, in both languages.
    void failed(const VoiceInputNotice &notice);
};
