#pragma once

#include "core/Scheduler.h"
#include "realtime/PemoDesktopActionApprovalPrompt.h"

#include <QDialog>
#include <QSet>

class QKeyEvent;
class QLabel;
class QPushButton;

// The warning-style question of one desktop action: its title, the application it concerns, the request's own
// words set apart in a box under a caption of ours (so they cannot pass for the dialog's own lines), and "Deny all",
// "Cancel" and "Allow". Every text is shown as plain text. Escape and closing the window answer like "Cancel".
// Shown without a nested event loop, and not modal (it belongs to no window); stays above other windows. The focus
// starts on "Cancel".
//
// The dialog fits its screen whatever the request says: it takes at most a share of the available geometry, its
// texts wrap anywhere (a long word too) and stop after a few lines with "…", and its buttons are always shown.
//
// Only a deliberate act allows: a click on "Allow", or Return, Enter or Space on "Allow" after the user moved the
// focus there. The dialog appears in front without taking the keyboard, so that typing meant for another window goes
// on landing there. Keys act in it only once the user has turned to it: a click on it, or the window manager giving it
// the focus at the user's request (a click on its frame, the window switcher, a taskbar). A window manager that gives
// a new window the focus all the same does so as it appears, before anyone could have read it: an activation sooner
// than readingTime after the dialog appeared is not taken for the user's. Until the user has turned to it, every key
// that reaches it is swallowed, except Escape after a pause in typing, which answers as "Cancel" does; each key
// restarts the pause. After the turn, keys answer on release, and only when their press came after the turn, so a key
// held down and auto-repeat answer nothing; Return never answers for a button that has no focus. When the dialog
// loses the focus the turn is over and the focus goes back to "Cancel". "Allow" starts disabled, so a click already
// under way cannot allow either; no button is ever the default.
class PemoDesktopActionApprovalDialog : public QDialog
{
    Q_OBJECT

public:
    // How long the keyboard must be quiet, from the moment the dialog appeared, before Escape typed into it cancels.
    // Typing runs at a few keys a second; a person who has read the question and reaches for Escape has paused longer.
    static constexpr Scheduler::Duration typingPause { 1000 };
    // An activation sooner than this after the dialog appeared is the window manager's own doing, not the user's.
    static constexpr Scheduler::Duration readingTime { 1000 };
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
    // Whether the user has turned to the dialog, so that keys act in it.
    bool isKeyboardEngaged() const { return m_keyboardEngaged; }

    // `text` broken into lines no wider than `width` pixels in `font` (at word boundaries when it can, anywhere
    // when it must), at most `maximumLines` of them, the last elided with "…" when text remains.
    static QString fittedText(const QString &text, const QFont &font, int width, int maximumLines);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    // Keeps keys from acting until the user has turned to the dialog (Escape after a pause cancels); true when `key`
    // has been dealt with here.
    bool holdBackUntilTurnedTo(const QKeyEvent &key);
    void turnedTo();
    void turnedAway();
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
    Scheduler::Duration m_appearedAt {};
    // The last key seen, or the moment the dialog appeared.
    Scheduler::Duration m_lastKeyActivity {};
    bool m_keyboardEngaged = false;
    // Keys whose press reached the dialog after the user turned to it and whose release has not yet.
    QSet<int> m_keysDown;
    bool m_allowFocusedByUser = false;
};
