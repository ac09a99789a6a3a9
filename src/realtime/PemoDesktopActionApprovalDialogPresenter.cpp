#include "realtime/PemoDesktopActionApprovalDialogPresenter.h"

#include "realtime/PemoDesktopActionApprovalDialog.h"

#include <algorithm>
#include <utility>

PemoDesktopActionApprovalDialogPresenter::PemoDesktopActionApprovalDialogPresenter(
    Scheduler &scheduler, WindowList *windows, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_windows(windows)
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
        settleCurrent(result == QDialog::Accepted ? PemoDesktopActionApprovalAnswer::allowed
                : result == PemoDesktopActionApprovalDialog::deniedForSessionResult
                ? PemoDesktopActionApprovalAnswer::deniedForSession
                : PemoDesktopActionApprovalAnswer::denied);
    });
    // "Allow" waits from the moment the user can see it: a window manager may take its time to map a window.
    connect(dialog, &PemoDesktopActionApprovalDialog::appeared, this, [this, dialog] {
        m_allowDelay = ScheduledTimer(
            m_scheduler, m_scheduler.schedule(allowDelay, dialog, [dialog] { dialog->enableAllow(); }));
    });
    m_timeLimit = ScheduledTimer(m_scheduler, m_scheduler.schedule(answerTimeLimit, dialog, [this] {
        settleCurrent(PemoDesktopActionApprovalAnswer::unanswered);
    }));
    if (const std::optional<quint32> fullScreen = fullScreenActiveWindow()) {
        // The window manager stacks a window's dialog above it, whatever layer the window is in. The dialog still
        // does not take the focus.
        m_fullScreenWindow.reset(QWindow::fromWinId(WId(*fullScreen)));
        dialog->winId();
        dialog->windowHandle()->setTransientParent(m_fullScreenWindow.get());
    }
    // Shown, not opened: the X11 platform hands a modal window the keyboard as it appears, and a dialog of no window
    // has nothing to block anyway. Never a nested event loop either way.
    dialog->show();
    dialog->raise();
    Q_EMIT dialogShown(dialog);
}

void PemoDesktopActionApprovalDialogPresenter::settleCurrent(PemoDesktopActionApprovalAnswer given)
{
    const std::shared_ptr<Question> question = std::exchange(m_current, nullptr);
    closeDialog();
    if (question) {
        question->answer.settle(given);
    }
    showNext();
}

std::optional<quint32> PemoDesktopActionApprovalDialogPresenter::fullScreenActiveWindow() const
{
    if (!m_windows) {
        return std::nullopt;
    }
    const std::optional<quint32> active = m_windows->activeWindow();
    if (!active) {
        return std::nullopt;
    }
    const std::optional<QList<WindowListEntry>> windows = m_windows->windows();
    for (const WindowListEntry &window : windows.value_or(QList<WindowListEntry>())) {
        if (window.windowId == *active) {
            return window.isFullScreen && window.isOnScreen ? active : std::nullopt;
        }
    }
    return std::nullopt;
}

void PemoDesktopActionApprovalDialogPresenter::withdraw(const std::shared_ptr<Question> &question)
{
    if (question == m_current) {
        settleCurrent(PemoDesktopActionApprovalAnswer::denied);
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
    m_timeLimit.reset();
    if (PemoDesktopActionApprovalDialog *dialog = m_dialog) {
        m_dialog = nullptr;
        dialog->disconnect(this);
        dialog->hide();
        // Possibly inside the dialog's own finished signal.
        dialog->deleteLater();
    }
    m_fullScreenWindow.reset();
}
