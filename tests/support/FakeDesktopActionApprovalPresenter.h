#pragma once

#include "core/OneShot.h"
#include "realtime/PemoDesktopActionApprovalPresenter.h"

#include <QList>

#include <memory>

// Answers desktop-action questions as the test says: at once (allow or reject), or, in `hold` mode, only when the
// test answers them. Every prompt is recorded. The log outlives the presenter (its owner may be the companion);
// destroying the presenter answers the questions still open false, as the real one does.
class FakeDesktopActionApprovalPresenter final : public PemoDesktopActionApprovalPresenter
{
public:
    enum class Mode { allow, reject, hold };

    struct Log {
        Mode mode = Mode::allow;
        QList<PemoDesktopActionApprovalPrompt> prompts;
        // One per question asked in hold mode, in asking order.
        QList<OneShot<bool>> answers;

        void answer(qsizetype index, bool allowed) { answers[index].settle(allowed); }
        qsizetype openCount() const
        {
            return std::count_if(answers.begin(), answers.end(), [](const OneShot<bool> &a) { return !a.isSettled(); });
        }
    };

    explicit FakeDesktopActionApprovalPresenter(std::shared_ptr<Log> log)
        : m_log(std::move(log))
    {
    }
    ~FakeDesktopActionApprovalPresenter() override
    {
        for (const OneShot<bool> &answer : std::as_const(m_log->answers)) {
            answer.settle(false);
        }
    }

    QCoro::Task<bool> requestApproval(PemoDesktopActionApprovalPrompt prompt, CancelToken token) override
    {
        m_log->prompts.append(prompt);
        if (m_log->mode != Mode::hold) {
            co_return m_log->mode == Mode::allow;
        }
        const OneShot<bool> answer;
        m_log->answers.append(answer);
        token.onCancel(nullptr, [answer] { answer.settle(false); });
        const bool allowed = co_await answer;
        co_return allowed;
    }

private:
    std::shared_ptr<Log> m_log;
};
