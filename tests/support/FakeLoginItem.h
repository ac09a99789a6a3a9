#pragma once

#include "platform/LoginItem.h"

// A login item whose status and registration result the test sets; registrations are counted and, when they
// succeed, enable the item.
class FakeLoginItem final : public LoginItem
{
public:
    Status status() const override { return currentStatus; }
    std::optional<QString> registerItem() override
    {
        ++registerCount;
        if (!registerError) {
            currentStatus = Status::enabled;
        }
        return registerError;
    }

    Status currentStatus = Status::notRegistered;
    std::optional<QString> registerError;
    int registerCount = 0;
};
