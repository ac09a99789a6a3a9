#pragma once

#include "platform/Updater.h"

// An updater whose flag, start result and check requests are set and read by the test; the test sends the
// outcome signals itself.
class FakeUpdater final : public Updater
{
    Q_OBJECT

public:
    using Updater::Updater;

    bool canCheckForUpdates() const override { return m_canCheck; }
    std::optional<QString> start() override
    {
        ++startCount;
        return startError;
    }
    void checkForUpdates() override { ++checkCount; }

    void setCanCheckForUpdates(bool value)
    {
        m_canCheck = value;
        Q_EMIT canCheckForUpdatesChanged();
    }

    std::optional<QString> startError;
    int startCount = 0;
    int checkCount = 0;

private:
    bool m_canCheck = false;
};
