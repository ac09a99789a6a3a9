#pragma once

#include "core/OneShot.h"
#include "core/Scheduler.h"
#include "realtime/PemoDesktopActionApprovalDialog.h"
#include "realtime/PemoDesktopActionApprovalPresenter.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <deque>
#include <memory>

// Asks desktop-action questions with PemoDesktopActionApprovalDialog, one dialog at a time: a question that comes
// while one is on screen waits, and is shown when that one is answered or withdrawn. Each dialog is raised above
// other windows without taking the keyboard from the window the user is typing in; its "Allow" stays disabled for
// allowDelay. Main thread.
class PemoDesktopActionApprovalDialogPresenter final
    : public QObject
    , public PemoDesktopActionApprovalPresenter
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds allowDelay { 700 };

    explicit PemoDesktopActionApprovalDialogPresenter(Scheduler &scheduler, QObject *parent = nullptr);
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
    void withdraw(const std::shared_ptr<Question> &question);
    void closeDialog();

    Scheduler &m_scheduler;
    std::deque<std::shared_ptr<Question>> m_waiting;
    std::shared_ptr<Question> m_current;
    QPointer<PemoDesktopActionApprovalDialog> m_dialog;
    ScheduledTimer m_allowDelay;
};
