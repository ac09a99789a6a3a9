#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Localized.h"
#include "voice/BuddyPushToTalkShortcut.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Records a new push-to-talk shortcut from the keys the user presses in the settings tab. While it records, a key
// monitor hands it every key press, key release and modifier change, which it consumes: a key pressed with at least
// one modifier (other than Shift alone for a key that types, and without AltGr, which picks the key's other
// characters), or two or more modifiers let go, become the new
// shortcut; anything less, a key that never reached the recorder (another program holds the chord) and a key the
// shortcut cannot name are refused with a message and a beep, and recording goes on; Escape cancels. The result goes to
// the companion manager, which publishes and stores it, and the global monitor reads the stored shortcut at its next
// key event. No widget here: the settings tab shows its state. Main thread only.
class PushToTalkShortcutRecorder : public QObject
{
    Q_OBJECT

public:
    // One key event as the recorder sees it, already translated into the shortcut model's numbering.
    struct KeyEvent {
        enum class Type {
            keyDown,
            keyUp,
            flagsChanged, // a modifier (or lock) key went down or up; `modifierFlags` is the set held afterwards
        };
        Type type = Type::keyDown;
        // None for a key the shortcut model has no code for.
        std::optional<quint16> keyCode;
        // Every modifier bit the event carries, caps lock included; the recorder keeps only those that count.
        quint64 modifierFlags = 0;
        // The key's text as the shortcut shows it ("k", "space", "f5"), when it has one.
        std::optional<QString> keyDisplay;
        // False for a key press that went to another program instead of the recorder's window.
        bool reachedRecorder = true;
    };

    // Hands the events of the application's keyboard to `handler` until the returned monitor is destroyed; the
    // handler returns whether it consumed the event. A null monitor is allowed: recording then sees no key.
    using KeyHandler = std::function<bool(const KeyEvent &)>;
    using MonitorFactory = std::function<std::unique_ptr<QObject>(KeyHandler)>;

    struct Actions {
        // Publishes and stores a valid shortcut; does nothing when it equals the current one. False when it could
        // not be saved.
        std::function<bool(const BuddyPushToTalkShortcut::ShortcutConfiguration &)> setPushToTalkShortcut;
        // The assistant language of this moment, for the validation error.
        std::function<AssistantLanguageOption()> language;
        std::function<void()> beep;
        MonitorFactory installMonitor;
    };

    static inline const LocalizedText editTitle { QStringLiteral("Edit"), QStringLiteral("Editar") };
    static inline const LocalizedText cancelTitle { QStringLiteral("Cancel"), QStringLiteral("Cancelar") };
    static inline const LocalizedText resetTitle { QStringLiteral("Reset"), QStringLiteral("Restablecer") };
    static inline const LocalizedText recordingHint {
        QStringLiteral("Press your new shortcut. Use at least one modifier."),
        QStringLiteral("Presiona tu nuevo atajo. Usa al menos un modificador."),
    };
    static inline const LocalizedText saveError {
        QStringLiteral("The shortcut works now, but I could not save it; it will be lost when Pemo restarts."),
        QStringLiteral("El atajo ya funciona, pero no pude guardarlo; se perderá cuando Pemo se reinicie."),
    };
    static inline const LocalizedText validationError {
        QStringLiteral("Use at least one modifier. If there is no final key, use two or more modifiers."),
        QStringLiteral("Usa al menos un modificador. Si no hay tecla final, usa dos modificadores o más."),
    };
    static inline const LocalizedText takenShortcutError {
        QStringLiteral("Another program or the desktop already uses this shortcut. Choose a different one."),
        QStringLiteral("Otro programa o el escritorio ya usa este atajo. Elige uno diferente."),
    };
    static inline const LocalizedText unusableKeyError {
        QStringLiteral("This key can't be used in a shortcut. Choose a different one."),
        QStringLiteral("Esta tecla no se puede usar en un atajo. Elige otra."),
    };
    static inline const LocalizedText shiftWithTypingKeyError {
        QStringLiteral("Shift alone with this key would trigger while you type. Add Ctrl, Alt or Super."),
        QStringLiteral("Shift solo con esta tecla se activaría mientras escribes. Agrega Ctrl, Alt o Super."),
    };
    static inline const LocalizedText levelShiftWithTypingKeyError {
        QStringLiteral("AltGr with this key types a character, so it would trigger while you type. Use Ctrl, Alt or "
                       "Super without AltGr."),
        QStringLiteral("AltGr con esta tecla escribe un carácter, así que se activaría mientras escribes. Usa Ctrl, "
                       "Alt o Super sin AltGr."),
    };

    explicit PushToTalkShortcutRecorder(Actions actions, QObject *parent = nullptr);
    // Removes the monitor if one is installed.
    ~PushToTalkShortcutRecorder() override;

    // The "Edit" / "Cancel" button: stops a recording in progress, otherwise starts one.
    void startShortcutRecording();
    // Removes the monitor and leaves recording; `clearError` also drops the validation error.
    void stopShortcutRecording(bool clearError);
    // Returns whether the event was consumed: every key event is, while recording.
    bool handleShortcutRecorderEvent(const KeyEvent &event);
    void commitRecordedShortcut(
        quint64 modifierFlags, std::optional<quint16> keyCode, std::optional<QString> keyDisplay);
    // The "Reset" button: ends any recording and goes back to Control + Option.
    void resetShortcutToDefault();

    bool isRecordingShortcut() const { return m_isRecordingShortcut; }
    bool hasMonitor() const { return m_shortcutRecorderMonitor != nullptr; }
    quint64 pendingRecordedModifierFlagsRawValue() const { return m_pendingRecordedModifierFlagsRawValue; }
    // Chosen in the language of the moment it occurred, and kept in it until cleared.
    std::optional<QString> shortcutRecordingError() const { return m_shortcutRecordingError; }

Q_SIGNALS:
    // Recording started or stopped, or the error changed.
    void changed();

private:
    void setError(std::optional<QString> error);
    void refuse(const LocalizedText &message);
    // Hands the shortcut to the setter; false when it could not be saved.
    bool store(const BuddyPushToTalkShortcut::ShortcutConfiguration &configuration);
    AssistantLanguageOption language() const;
    // Whether the key, pressed with Shift or AltGr, types a character somewhere.
    static bool typesText(std::optional<quint16> keyCode, const std::optional<QString> &keyDisplay);

    Actions m_actions;
    bool m_isRecordingShortcut = false;
    std::unique_ptr<QObject> m_shortcutRecorderMonitor;
    quint64 m_pendingRecordedModifierFlagsRawValue = 0;
    // After a refused key the modifiers still held belong to it: nothing is gathered until all are let go.
    bool m_awaitingModifiersReleased = false;
    std::optional<QString> m_shortcutRecordingError;
};
