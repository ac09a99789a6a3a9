#pragma once

#include "platform/SingleInstance.h"

// A single-instance claim that answers as the test says and remembers what it was asked to forward; the test
// sends reopenRequested and urlsReceived itself.
class FakeSingleInstance final : public SingleInstance
{
    Q_OBJECT

public:
    using SingleInstance::SingleInstance;

    Claim claim(const QList<QUrl> &urls) override
    {
        ++claimCount;
        forwardedUrls = urls;
        released = false;
        return answer;
    }
    void release() override
    {
        released = true;
        ++releaseCount;
    }
    bool isClaimedElsewhere() override { return released && claimedElsewhere; }

    Claim answer = Claim::primary;
    bool released = false;
    int releaseCount = 0;
    // Whether another instance has taken over once this one released.
    bool claimedElsewhere = false;
    QList<QUrl> forwardedUrls;
    int claimCount = 0;
};
