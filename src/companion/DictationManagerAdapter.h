/*
 * Declares the adapter that owns a BuddyDictationManager and exposes it to the companion engine
 * through the CompanionDictation interface. Its properties and commands pass straight to the
 * manager, while the manager's change signals reach the interface's signals.
 */
#pragma once

#include "companion/CompanionDictation.h"

#include <memory>

// Only forward-declared here, which is why the destructor is declared below and defined out of
// line.
class BuddyDictationManager;

// The dictation manager as the companion engine sees it: shortcut dictations always start with an empty draft and
// submit their final text.
class DictationManagerAdapter final : public CompanionDictation
{
    Q_OBJECT

public:
    explicit DictationManagerAdapter(std::unique_ptr<BuddyDictationManager> manager, QObject *parent = nullptr);
    ~DictationManagerAdapter() override;

    // The adapter keeps ownership, so the reference is valid only as long as the adapter lives.
    BuddyDictationManager &manager() const { return *m_manager; }

    bool isRecordingFromKeyboardShortcut() const override;
    bool isFinalizingTranscript() const override;
    bool isPreparingToRecord() const override;
    bool isDictationInProgress() const override;
    double currentAudioPowerLevel() const override;
    QString transcriptionProviderDisplayName() const override;

    QCoro::Task<bool> startPushToTalkFromKeyboardShortcut(
        std::function<void(const QString &)> submitFinalTranscript, CancelToken token) override;
    void stopPushToTalkFromKeyboardShortcut() override;
    void cancelCurrentDictation(bool preserveDraftText) override;
    void refreshTranscriptionProvider() override;
    void prepareTranscriptionEngine() override;

private:
    // Set once in the constructor and never reset, so the delegating methods dereference it
    // without a check.
    std::unique_ptr<BuddyDictationManager> m_manager;
};
