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
// Opened with open(), never a nested event loop; stays above other windows. The focus starts on "Cancel".
//
// The dialog fits its screen whatever the request says: it takes at most a share of the available geometry, its
// texts wrap anywhere (a long word too) and stop after a few lines with "…", and its buttons are always shown.
//
// Only a deliberate act allows: a click on "Allow", or Return, Enter or Space on "Allow" after the user moved the
// focus there. The dialog takes the focus as it appears, so keys typed for another window land in it, whatever they
// are. So the keyboard answers nothing until the user has turned to the dialog: a click on it, or, after a pause in
// typing since it appeared, a key that moves the focus (Tab, an arrow) or Escape. Until then every key is swallowed,
// and each one restarts the pause. After that, keys answer on release, and only when their press came after the
// turn, so a key held down as it appeared, and auto-repeat, answer nothing; Return never answers for a button that
// has no focus. "Allow" starts disabled, so a click already under way cannot allow either; no button is ever the
// default.
class PemoDesktopActionApprovalDialog : public QDialog
{
    Q_OBJECT

public:
    // How long the keyboard must be quiet, from the moment the dialog appeared, before a key can turn to it.
    // Typing runs at a few keys a second; a person who has read the question and reaches for Tab has paused longer.
    static constexpr Scheduler::Duration typingPause { 1000 };
    // The codes finished() reports, besides Accepted (allowed) and Rejected (denied).
    static constexpr int deniedForSessionResult = 2;
    // Lines of the request's words shown at most; the last one ends in "…" when more were cut.
    static constexpr int maximumRequestLines = 10;
    // Lines of the title and of the application's name.
    static constexpr int maximumNameLines = 2;
    // The share of the screen's available width and height the dialog may take.
    static constexpr double maximumScreenShare = 0.8;
    static constexpr int preferredWidth = 460;

    // `clock` times the pause in typing; it must outlive the dialog.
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
    // Keeps keys from acting until the user has turned to the dialog; true when `key` is to be swallowed.
    bool holdBackUntilTurnedTo(const QKeyEvent &key);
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
    // The last key seen, or the moment the dialog appeared.
    Scheduler::Duration m_lastKeyActivity {};
    bool m_keyboardEngaged = false;
    // Keys whose press reached the dialog after the user turned to it and whose release has not yet.
    QSet<int> m_keysDown;
    bool m_allowFocusedByUser = false;
};
