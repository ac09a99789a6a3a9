#pragma once

#include "core/OneShot.h"
#include "realtime/PemoDesktopActionApprovalPresenter.h"

#include <QList>

#include <memory>

// Answers desktop-action questions as the test says: at once (allow, reject, or left unanswered until the question's
// time ran out), or, in `hold` mode, only when the test answers them. Every prompt is recorded. The log outlives the
// presenter (its owner may be the companion); destroying the presenter, or withdrawing a question, answers it denied,
// as the real one does.
class FakeDesktopActionApprovalPresenter final : public PemoDesktopActionApprovalPresenter
{
public:
    enum class Mode { allow, reject, unanswered, hold };

    struct Log {
        Mode mode = Mode::allow;
        QList<PemoDesktopActionApprovalPrompt> prompts;
        // One per question asked in hold mode, in asking order.
        QList<OneShot<PemoDesktopActionApprovalAnswer>> answers;

        void answer(qsizetype index, bool allowed)
        {
            answer(index, allowed ? PemoDesktopActionApprovalAnswer::allowed : PemoDesktopActionApprovalAnswer::denied);
        }
        void answer(qsizetype index, PemoDesktopActionApprovalAnswer given) { answers[index].settle(given); }
        qsizetype openCount() const
        {
            return std::count_if(answers.begin(), answers.end(), [](const auto &a) { return !a.isSettled(); });
        }
    };

    explicit FakeDesktopActionApprovalPresenter(std::shared_ptr<Log> log)
        : m_log(std::move(log))
    {
    }
    ~FakeDesktopActionApprovalPresenter() override
    {
        for (const auto &answer : std::as_const(m_log->answers)) {
            answer.settle(PemoDesktopActionApprovalAnswer::denied);
        }
    }

    QCoro::Task<PemoDesktopActionApprovalAnswer> requestApproval(
        PemoDesktopActionApprovalPrompt prompt, CancelToken token) override
    {
        m_log->prompts.append(prompt);
        switch (m_log->mode) {
        case Mode::allow:
            co_return PemoDesktopActionApprovalAnswer::allowed;
        case Mode::reject:
            co_return PemoDesktopActionApprovalAnswer::denied;
        case Mode::unanswered:
            co_return PemoDesktopActionApprovalAnswer::unanswered;
        case Mode::hold:
            break;
        }
        const OneShot<PemoDesktopActionApprovalAnswer> answer;
        m_log->answers.append(answer);
        token.onCancel(nullptr, [answer] { answer.settle(PemoDesktopActionApprovalAnswer::denied); });
        const PemoDesktopActionApprovalAnswer given = co_await answer;
        co_return given;
    }

private:
    std::shared_ptr<Log> m_log;
};
