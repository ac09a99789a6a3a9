#pragma once

#include "platform/WebAuthenticationSession.h"

#include <QList>

#include <memory>

// Browser pages that the code under test asked to show, recorded in a log the test keeps; the test then plays the
// browser (for the hosted-auth fake: issues the code and hands the callback URL to the application).
class FakeWebAuthenticationSession final : public WebAuthenticationSession
{
public:
    struct Log {
        QList<QUrl> started;
        int cancelled = 0;
        bool failToStart = false; // as when no browser can be found
    };

    explicit FakeWebAuthenticationSession(std::shared_ptr<Log> log)
        : m_log(std::move(log))
    {
    }

    static Factory factory(const std::shared_ptr<Log> &log)
    {
        return [log] {
            return std::make_unique<FakeWebAuthenticationSession>(log);
        };
    }

    bool start(const QUrl &url) override
    {
        if (m_log->failToStart) {
            return false;
        }
        m_log->started.append(url);
        return true;
    }
    void cancel() override { ++m_log->cancelled; }

private:
    std::shared_ptr<Log> m_log;
};
