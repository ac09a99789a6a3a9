#pragma once

#include "core/OneShot.h"
#include "core/Scheduler.h"
#include "platform/WindowList.h"
#include "realtime/PemoDesktopActionApprovalDialog.h"
#include "realtime/PemoDesktopActionApprovalPresenter.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

// Asks desktop-action questions with PemoDesktopActionApprovalDialog, one dialog at a time: a question that comes
// while one is on screen waits, and is shown when that one is answered, withdrawn or left unanswered for
// answerTimeLimit. Each dialog is raised above other windows without taking the keyboard from the window the user is
// typing in; over a full-screen window that has the focus, it is shown as that window's dialog, since a window
// manager keeps such a window above every other. Its "Allow" stays disabled for allowDelay from the moment it appears
// on the screen. Main thread.
class PemoDesktopActionApprovalDialogPresenter final
    : public QObject
    , public PemoDesktopActionApprovalPresenter
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds allowDelay { 700 };
    // How long a question stays on the screen unanswered. Long enough to read it and decide, with a screen reader
    // too; a question the user has not answered by then was not seen or was set aside, and the conversation that asked
    // has moved on, so an answer given later would act on a request nobody remembers.
    static constexpr std::chrono::seconds answerTimeLimit { 120 };

    // `windows` tells which window has the focus and whether it is full screen; without it no dialog is shown over a
    // full-screen window.
    explicit PemoDesktopActionApprovalDialogPresenter(
        Scheduler &scheduler, WindowList *windows = nullptr, QObject *parent = nullptr);
    // Closes the dialog and answers every question denied.
    ~PemoDesktopActionApprovalDialogPresenter() override;

    QCoro::Task<PemoDesktopActionApprovalAnswer> requestApproval(
        PemoDesktopActionApprovalPrompt prompt, CancelToken token) override;

    PemoDesktopActionApprovalDialog *currentDialog() const { return m_dialog; }
    qsizetype waitingCount() const { return qsizetype(m_waiting.size()); }

Q_SIGNALS:
    void dialogShown(PemoDesktopActionApprovalDialog *dialog);

private:
    struct Question {
        PemoDesktopActionApprovalPrompt prompt;
        OneShot<PemoDesktopActionApprovalAnswer> answer;
    };

    void showNext();
    void settleCurrent(PemoDesktopActionApprovalAnswer given);
    void withdraw(const std::shared_ptr<Question> &question);
    void closeDialog();
    // The window that has the focus when it is full screen.
    std::optional<quint32> fullScreenActiveWindow() const;

    Scheduler &m_scheduler;
    QPointer<WindowList> m_windows;
    std::deque<std::shared_ptr<Question>> m_waiting;
    std::shared_ptr<Question> m_current;
    QPointer<PemoDesktopActionApprovalDialog> m_dialog;
    ScheduledTimer m_allowDelay;
    ScheduledTimer m_timeLimit;
    // The full-screen window the dialog on screen belongs to.
    std::unique_ptr<QWindow> m_fullScreenWindow;
};
