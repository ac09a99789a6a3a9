#pragma once

#include "companion/CompanionDictation.h"

#include <QStringList>

// Dictation scripted by the test: it sets the flags (each change signalled as the real manager does), and it
// submits final transcripts through the callback of the latest start. A cancel ends the dictation as the real
// manager does: the flags drop and nothing is submitted any more.
class FakeCompanionDictation final : public CompanionDictation
{
    Q_OBJECT

public:
    using CompanionDictation::CompanionDictation;

    bool isRecordingFromKeyboardShortcut() const override { return m_recording; }
    bool isFinalizingTranscript() const override { return m_finalizing; }
    bool isPreparingToRecord() const override { return m_preparing; }
    bool isDictationInProgress() const override { return m_recording || m_finalizing || m_preparing; }
    double currentAudioPowerLevel() const override { return m_level; }
    QString transcriptionProviderDisplayName() const override { return providerName; }

    QCoro::Task<bool> startPushToTalkFromKeyboardShortcut(
        std::function<void(const QString &)> submitFinalTranscript, CancelToken token) override
    {
        ++starts;
        m_submit = std::move(submitFinalTranscript);
        m_token = token;
        co_return startSucceeds;
    }
    void stopPushToTalkFromKeyboardShortcut() override { ++stops; }
    void cancelCurrentDictation(bool) override
    {
        ++cancels;
        m_submit = nullptr;
        setPreparing(false);
        setRecording(false);
        setFinalizing(false);
    }
    void refreshTranscriptionProvider() override { ++providerRefreshes; }
    void prepareTranscriptionEngine() override { ++enginePreparations; }

    void setRecording(bool value)
    {
        set(m_recording, value, &CompanionDictation::isRecordingFromKeyboardShortcutChanged);
    }
    void setFinalizing(bool value) { set(m_finalizing, value, &CompanionDictation::isFinalizingTranscriptChanged); }
    void setPreparing(bool value) { set(m_preparing, value, &CompanionDictation::isPreparingToRecordChanged); }
    void setLevel(double value)
    {
        if (m_level != value) {
            m_level = value;
            Q_EMIT currentAudioPowerLevelChanged(value);
        }
    }
    // The final transcript of the latest start, as the real manager submits it.
    void submit(const QString &text) const
    {
        if (m_submit) {
            m_submit(text);
        }
    }
    bool latestStartCancelled() const { return m_token.isCancelled(); }
    // The dictation could not start or ended in an error, as the real manager reports it once it has settled.
    void fail(const VoiceInputNotice &notice) { Q_EMIT failed(notice); }

    QString providerName = QStringLiteral("On-device");
    // What the next starts report: whether recording began.
    bool startSucceeds = true;
    int starts = 0;
    int stops = 0;
    int cancels = 0;
    int providerRefreshes = 0;
    int enginePreparations = 0;

private:
    void set(bool &field, bool value, void (CompanionDictation::*signal)(bool))
    {
        if (field != value) {
            field = value;
            Q_EMIT(this->*signal)(value);
        }
    }

    bool m_recording = false;
    bool m_finalizing = false;
    bool m_preparing = false;
    double m_level = 0;
    std::function<void(const QString &)> m_submit;
    CancelToken m_token;
};
