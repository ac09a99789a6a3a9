#pragma once

#include "core/Scheduler.h"
#include "realtime/PemoDesktopActionApprovalPrompt.h"

#include <QDialog>
#include <QSet>
#include <QStringView>

#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;

// The warning-style question of one desktop action: its title, the application it concerns, the request's own
// words set apart in a box under a caption of ours (so they cannot pass for the dialog's own lines), and "Deny all",
// "Cancel" and "Allow". Every text is shown as plain text. Escape and closing the window answer like "Cancel".
// Shown without a nested event loop, and not modal (it belongs to no window); stays above other windows. The focus
// starts on "Cancel".
//
// The dialog fits its screen whatever the request says: it takes at most a share of the available geometry, its
// texts wrap anywhere (a long word too) and stop after a few lines with "…", and its buttons are always shown.
//
// Only a deliberate act answers: a click on a button, or a key the user can only have meant for the dialog. It
// appears in front without taking the keyboard, so that typing meant for another window goes on landing there, and
// the dialog being activated tells nothing of the user: the window manager may hand it the focus on its own (the
// window typed in has closed, the pointer crossed it) just as it does when the user switches to it. So keys move
// between and press its buttons only after a click on the dialog; until then every key that reaches it is swallowed,
// except Escape after a pause in typing (each key restarts the pause), which answers as "Cancel" does, and the
// buttons' underlined Alt+letter keys while the dialog is the active window. The letters of "Allow" and "Deny all" are
// none that a shell's line editor takes with Alt, so typing meant for a shell cannot answer with them. Neither a click
// nor an Alt+letter counts sooner than readingTime after the dialog appeared on the screen. After the click, keys
// answer on release, and only when their press came after the click, so a key held down and auto-repeat answer nothing;
// Return never answers for a button that has no focus. When the dialog loses the focus the click no longer counts and
// the focus goes back to "Cancel". "Allow" starts disabled, so a click already under way cannot allow either; no button
// is ever the default.
//
// A screen reader hears it as it appears, as a notification (its title, application and the request's words), since
// it never takes the focus that would have it read.
class PemoDesktopActionApprovalDialog : public QDialog
{
    Q_OBJECT

public:
    // How long the keyboard must be quiet, from the moment the dialog appeared, before Escape typed into it cancels.
    // Typing runs at a few keys a second; a person who has read the question and reaches for Escape has paused longer.
    static constexpr Scheduler::Duration typingPause { 1000 };
    // A click or an Alt+letter sooner than this after the dialog appeared on the screen was under way before anyone
    // could have read it.
    static constexpr Scheduler::Duration readingTime { 1000 };
    // Letters whose Alt+letter a shell's line editor uses (word motions and edits, history search): never the key of
    // "Allow" or "Deny all".
    static constexpr QStringView shellAltLetters = u"bcdfglnprtuy";
    // The codes finished() reports, besides Accepted (allowed) and Rejected (denied).
    static constexpr int deniedForSessionResult = 2;
    // Lines of the request's words shown at most; the last one ends in "…" when more were cut.
    static constexpr int maximumRequestLines = 10;
    // Lines of the title and of the application's name.
    static constexpr int maximumNameLines = 2;
    // The share of the screen's available width and height the dialog may take.
    static constexpr double maximumScreenShare = 0.8;
    static constexpr int preferredWidth = 460;

    // `clock` times the pause in typing and the reading time; it must outlive the dialog.
    PemoDesktopActionApprovalDialog(
        PemoDesktopActionApprovalPrompt prompt, const Scheduler &clock, QWidget *parent = nullptr);

    const PemoDesktopActionApprovalPrompt &prompt() const { return m_prompt; }
    bool isAllowEnabled() const;
    void enableAllow();
    // Whether the user has clicked the dialog, so that keys act in it.
    bool isKeyboardEngaged() const { return m_keyboardEngaged; }
    // Whether it has been on the screen; appeared() tells when it first is.
    bool hasAppeared() const { return m_appearedAt.has_value(); }

    // `text` with its Alt+letter key marked ("&"): its first letter that is neither in `avoided` nor in `taken`
    // (letter case aside), which is then added to `taken`; unmarked when it has none. A "&" of the text stays one.
    static QString withMnemonic(const QString &text, QStringView avoided, QString &taken);

    // `text` broken into lines no wider than `width` pixels in `font` (at word boundaries when it can, anywhere
    // when it must), at most `maximumLines` of them, the last elided with "…" when text remains.
    static QString fittedText(const QString &text, const QFont &font, int width, int maximumLines);

Q_SIGNALS:
    // The dialog is on the screen for the first time (mapped and exposed): what the user can read counts from here.
    void appeared();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void render();
    // Keeps keys from acting until the user has turned to the dialog (Escape after a pause cancels); true when `key`
    // has been dealt with here.
    bool holdBackUntilTurnedTo(const QKeyEvent &key);
    void turnedTo();
    void turnedAway();
    // Whether readingTime has passed since the dialog appeared.
    bool hasBeenReadable() const;
    // Whether the key, about to be looked up among the shortcuts, may be one of the buttons' Alt+letter keys.
    static bool isMnemonicCandidate(const QKeyEvent &key);
    void setFitted(QLabel *label, const QString &text, int maximumLines);

    PemoDesktopActionApprovalPrompt m_prompt;
    QLabel *m_title = nullptr;
    QLabel *m_application = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_description = nullptr;
    QPushButton *m_denyAll = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_allow = nullptr;
    int m_textWidth = 0;
    int m_requestLines = maximumRequestLines;
    const Scheduler &m_clock;
    std::optional<Scheduler::Duration> m_appearedAt;
    // The last key seen, or the moment the dialog appeared.
    Scheduler::Duration m_lastKeyActivity {};
    bool m_keyboardEngaged = false;
    // Keys whose press reached the dialog after the user turned to it and whose release has not yet.
    QSet<int> m_keysDown;
    bool m_allowFocusedByUser = false;
};
