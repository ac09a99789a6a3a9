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
        return answer;
    }

    Claim answer = Claim::primary;
    QList<QUrl> forwardedUrls;
    int claimCount = 0;
};
