#include "mainwindow/PushToTalkShortcutRecorder.h"

#include "platform/KeyModifierFlags.h"

using BuddyPushToTalkShortcut::ShortcutConfiguration;

PushToTalkShortcutRecorder::PushToTalkShortcutRecorder(Actions actions, QObject *parent)
    : QObject(parent)
    , m_actions(std::move(actions))
{
}

PushToTalkShortcutRecorder::~PushToTalkShortcutRecorder() = default;

void PushToTalkShortcutRecorder::startShortcutRecording()
{
    const bool wasRecording = m_isRecordingShortcut;
    stopShortcutRecording(true);
    if (wasRecording) {
        return;
    }
    m_isRecordingShortcut = true;
    m_pendingRecordedModifierFlagsRawValue = 0;
    m_awaitingModifiersReleased = false;
    if (m_actions.installMonitor) {
        m_shortcutRecorderMonitor
            = m_actions.installMonitor([this](const KeyEvent &event) { return handleShortcutRecorderEvent(event); });
    }
    Q_EMIT changed();
}

void PushToTalkShortcutRecorder::stopShortcutRecording(bool clearError)
{
    // Released before anything is announced: whoever hears of the stop finds the keyboard handed back.
    std::unique_ptr<QObject> monitor = std::move(m_shortcutRecorderMonitor);
    monitor.reset();
    const bool wasRecording = m_isRecordingShortcut;
    m_isRecordingShortcut = false;
    m_pendingRecordedModifierFlagsRawValue = 0;
    if (clearError && m_shortcutRecordingError) {
        setError(std::nullopt);
    } else if (wasRecording) {
        Q_EMIT changed();
    }
}

bool PushToTalkShortcutRecorder::handleShortcutRecorderEvent(const KeyEvent &event)
{
    if (!m_isRecordingShortcut) {
        return false;
    }
    switch (event.type) {
    case KeyEvent::Type::keyDown:
        // Escape always cancels, even with modifiers held, so it can never become the shortcut's key.
        if (event.keyCode == BuddyPushToTalkShortcut::escapeKeyCode) {
            stopShortcutRecording(true);
            return true;
        }
        // Its modifiers are the key's, whatever becomes of it.
        m_awaitingModifiersReleased = (event.modifierFlags & BuddyPushToTalkShortcut::modifierMask) != 0;
        if (!event.reachedRecorder) {
            // Another program holds this chord: it would fire together with the push-to-talk shortcut.
            refuse(takenShortcutError);
        } else if ((event.modifierFlags & KeyModifierFlags::levelShift) != 0
            && typesText(event.keyCode, event.keyDisplay)) {
            // AltGr is no modifier of a shortcut: the chord would be stored without it and fire at every "@" or "€".
            refuse(levelShiftWithTypingKeyError);
        } else if (!event.keyCode || !event.keyDisplay || event.keyDisplay->trimmed().isEmpty()) {
            // Neither matched nor shown: the shortcut could never be pressed, or would show without its key.
            refuse(unusableKeyError);
        } else {
            commitRecordedShortcut(
                event.modifierFlags & BuddyPushToTalkShortcut::modifierMask, event.keyCode, event.keyDisplay);
        }
        return true;
    case KeyEvent::Type::keyUp:
        return true;
    case KeyEvent::Type::flagsChanged: {
        const quint64 held = event.modifierFlags & BuddyPushToTalkShortcut::modifierMask;
        if (m_awaitingModifiersReleased) {
            m_awaitingModifiersReleased = held != 0;
            m_pendingRecordedModifierFlagsRawValue = 0;
        } else if (held != 0) {
            // Every modifier held at some moment of the combination stays in, whatever order they are let go.
            m_pendingRecordedModifierFlagsRawValue |= held;
        } else if (m_pendingRecordedModifierFlagsRawValue != 0) {
            commitRecordedShortcut(m_pendingRecordedModifierFlagsRawValue, std::nullopt, std::nullopt);
        }
        return true;
    }
    }
    return true;
}

void PushToTalkShortcutRecorder::commitRecordedShortcut(
    quint64 modifierFlags, std::optional<quint16> keyCode, std::optional<QString> keyDisplay)
{
    ShortcutConfiguration configuration;
    configuration.modifierFlagsRawValue = modifierFlags & BuddyPushToTalkShortcut::modifierMask;
    configuration.keyCode = keyCode;
    if (keyDisplay) {
        configuration.keyDisplay = keyDisplay->trimmed().toLower();
    }
    if (!configuration.isValid()) {
        refuse(validationError);
        return;
    }
    // Shift with a key that types would start a dictation at every capital letter or symbol typed anywhere.
    if (configuration.modifierFlagsRawValue == BuddyPushToTalkShortcut::shiftModifierFlag
        && typesText(configuration.keyCode, configuration.keyDisplay)) {
        refuse(shiftWithTypingKeyError);
        return;
    }
    const bool saved = store(configuration);
    stopShortcutRecording(true);
    if (!saved) {
        setError(saveError.in(language()));
    }
}

void PushToTalkShortcutRecorder::refuse(const LocalizedText &message)
{
    m_pendingRecordedModifierFlagsRawValue = 0;
    setError(message.in(language()));
    if (m_actions.beep) {
        m_actions.beep();
    }
}

void PushToTalkShortcutRecorder::resetShortcutToDefault()
{
    stopShortcutRecording(true);
    if (!store(ShortcutConfiguration::defaultConfiguration())) {
        setError(saveError.in(language()));
    }
}

bool PushToTalkShortcutRecorder::store(const ShortcutConfiguration &configuration)
{
    return !m_actions.setPushToTalkShortcut || m_actions.setPushToTalkShortcut(configuration);
}

bool PushToTalkShortcutRecorder::typesText(std::optional<quint16> keyCode, const std::optional<QString> &keyDisplay)
{
    return keyCode
        && (*keyCode == BuddyPushToTalkShortcut::spaceKeyCode || (keyDisplay && keyDisplay->trimmed().size() == 1));
}

AssistantLanguageOption PushToTalkShortcutRecorder::language() const
{
    return m_actions.language ? m_actions.language() : AssistantLanguageOption::latinAmericanSpanish;
}

void PushToTalkShortcutRecorder::setError(std::optional<QString> error)
{
    m_shortcutRecordingError = std::move(error);
    Q_EMIT changed();
}
