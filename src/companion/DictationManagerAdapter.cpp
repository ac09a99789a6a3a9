/*
 * Puts an owned BuddyDictationManager behind the CompanionDictation interface. The constructor
 * forwards the manager's change signals to the interface's signals, with dictationFailed becoming
 * failed. Every query and command passes straight to the manager, which is read live each time
 * with nothing cached here. A shortcut start always begins from an empty draft, throws away the
 * manager's intermediate callback, and reports whether a dictation is still running once the start
 * has finished.
 */
#include "companion/DictationManagerAdapter.h"

#include "voice/BuddyDictationManager.h"

#include <QPointer>

DictationManagerAdapter::DictationManagerAdapter(std::unique_ptr<BuddyDictationManager> manager, QObject *parent)
    : CompanionDictation(parent)
    , m_manager(std::move(manager))
{
    // The connections use this adapter as their context, so Qt drops them when either the manager
    // or the adapter is destroyed.
    BuddyDictationManager *dictation = m_manager.get();
    connect(dictation, &BuddyDictationManager::isRecordingFromKeyboardShortcutChanged, this,
        &CompanionDictation::isRecordingFromKeyboardShortcutChanged);
    connect(dictation, &BuddyDictationManager::isFinalizingTranscriptChanged, this,
        &CompanionDictation::isFinalizingTranscriptChanged);
    connect(dictation, &BuddyDictationManager::isPreparingToRecordChanged, this,
        &CompanionDictation::isPreparingToRecordChanged);
    connect(dictation, &BuddyDictationManager::currentAudioPowerLevelChanged, this,
        &CompanionDictation::currentAudioPowerLevelChanged);
    connect(dictation, &BuddyDictationManager::speechRecognized, this, &CompanionDictation::speechRecognized);
    // The manager's failure signal reaches the interface under a different name.
    connect(dictation, &BuddyDictationManager::dictationFailed, this, &CompanionDictation::failed);
}

// Defined here, where BuddyDictationManager is a complete type, as the unique_ptr's deleter needs
// it and the header only forward-declares the class.
DictationManagerAdapter::~DictationManagerAdapter() = default;

bool DictationManagerAdapter::isRecordingFromKeyboardShortcut() const
{
    return m_manager->isRecordingFromKeyboardShortcut();
}

bool DictationManagerAdapter::isFinalizingTranscript() const
{
    return m_manager->isFinalizingTranscript();
}

bool DictationManagerAdapter::isPreparingToRecord() const
{
    return m_manager->isPreparingToRecord();
}

bool DictationManagerAdapter::isDictationInProgress() const
{
    return m_manager->isDictationInProgress();
}

double DictationManagerAdapter::currentAudioPowerLevel() const
{
    return m_manager->currentAudioPowerLevel();
}

QString DictationManagerAdapter::transcriptionProviderDisplayName() const
{
    return m_manager->transcriptionProviderDisplayName();
}

QCoro::Task<bool> DictationManagerAdapter::startPushToTalkFromKeyboardShortcut(
    std::function<void(const QString &)> submitFinalTranscript, CancelToken token)
{
    // The adapter, and the manager it owns, may be destroyed while the start is suspended; the
    // QPointer then reads null and the result is false.
    QPointer<BuddyDictationManager> manager(m_manager.get());
    // An empty draft text is passed, and the second callback discards whatever it is given, so
    // only the final transcript reaches the caller's callback.
    auto start = m_manager->startPushToTalkFromKeyboardShortcut(
        QString(), [](const QString &) {}, std::move(submitFinalTranscript), token);
    co_await std::move(start);
    // A start the shortcut's release abandoned before the microphone ran always ends reset; a refused or failed one
    // leaves nothing running. Once the microphone ran, a release finishes the recording instead.
    co_return manager && manager->isDictationInProgress();
}

void DictationManagerAdapter::stopPushToTalkFromKeyboardShortcut()
{
    // The stop is tagged as coming from the keyboard shortcut, which is the only source that this
    // adapter starts.
    m_manager->stopPushToTalk(BuddyDictationStartSource::keyboardShortcut);
}

void DictationManagerAdapter::cancelCurrentDictation(bool preserveDraftText)
{
    m_manager->cancelCurrentDictation(preserveDraftText);
}

void DictationManagerAdapter::refreshTranscriptionProvider()
{
    m_manager->refreshTranscriptionProvider();
}

void DictationManagerAdapter::prepareTranscriptionEngine()
{
    m_manager->prepareTranscriptionEngine();
}
