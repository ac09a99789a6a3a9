#include "realtime/PemoDesktopActionApprovalDialogPresenter.h"

#include "realtime/PemoDesktopActionApprovalDialog.h"

#include <algorithm>

PemoDesktopActionApprovalDialogPresenter::PemoDesktopActionApprovalDialogPresenter(
    Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
}

PemoDesktopActionApprovalDialogPresenter::~PemoDesktopActionApprovalDialogPresenter()
{
    closeDialog();
    if (m_current) {
        m_current->answer.settle(PemoDesktopActionApprovalAnswer::denied);
    }
    for (const std::shared_ptr<Question> &question : m_waiting) {
        question->answer.settle(PemoDesktopActionApprovalAnswer::denied);
    }
}

QCoro::Task<PemoDesktopActionApprovalAnswer> PemoDesktopActionApprovalDialogPresenter::requestApproval(
    PemoDesktopActionApprovalPrompt prompt, CancelToken token)
{
    if (token.isCancelled()) {
        co_return PemoDesktopActionApprovalAnswer::denied;
    }
    auto question = std::make_shared<Question>();
    question->prompt = std::move(prompt);
    const OneShot<PemoDesktopActionApprovalAnswer> answer = question->answer;
    m_waiting.push_back(question);
    token.onCancel(this, [this, weak = std::weak_ptr<Question>(question)] {
        if (const std::shared_ptr<Question> withdrawn = weak.lock()) {
            withdraw(withdrawn);
        }
    });
    showNext();
    // The presenter may be gone when this resumes; nothing of it is touched after.
    const PemoDesktopActionApprovalAnswer given = co_await answer;
    co_return given;
}

void PemoDesktopActionApprovalDialogPresenter::showNext()
{
    if (m_current || m_waiting.empty()) {
        return;
    }
    m_current = m_waiting.front();
    m_waiting.pop_front();
    auto *dialog = new PemoDesktopActionApprovalDialog(m_current->prompt, m_scheduler);
    m_dialog = dialog;
    connect(dialog, &QDialog::finished, this, [this, question = m_current](int result) {
        if (m_current != question) {
            return;
        }
        closeDialog();
        m_current.reset();
        question->answer.settle(result == QDialog::Accepted ? PemoDesktopActionApprovalAnswer::allowed
                : result == PemoDesktopActionApprovalDialog::deniedForSessionResult
                ? PemoDesktopActionApprovalAnswer::deniedForSession
                : PemoDesktopActionApprovalAnswer::denied);
        showNext();
    });
    m_allowDelay
        = ScheduledTimer(m_scheduler, m_scheduler.schedule(allowDelay, dialog, [dialog] { dialog->enableAllow(); }));
    // Shown, not opened: the X11 platform hands a modal window the keyboard as it appears, and a dialog of no window
    // has nothing to block anyway. Never a nested event loop either way.
    dialog->show();
    dialog->raise();
    Q_EMIT dialogShown(dialog);
}

void PemoDesktopActionApprovalDialogPresenter::withdraw(const std::shared_ptr<Question> &question)
{
    if (question == m_current) {
        closeDialog();
        m_current.reset();
        question->answer.settle(PemoDesktopActionApprovalAnswer::denied);
        showNext();
        return;
    }
    const auto waiting = std::find(m_waiting.begin(), m_waiting.end(), question);
    if (waiting != m_waiting.end()) {
        m_waiting.erase(waiting);
        question->answer.settle(PemoDesktopActionApprovalAnswer::denied);
    }
}

void PemoDesktopActionApprovalDialogPresenter::closeDialog()
{
    m_allowDelay.reset();
    if (PemoDesktopActionApprovalDialog *dialog = m_dialog) {
        m_dialog = nullptr;
        dialog->disconnect(this);
        dialog->hide();
        // Possibly inside the dialog's own finished signal.
        dialog->deleteLater();
    }
}
