#pragma once

#include "core/RawValueEnum.h"

// The risk class of a desktop action, lowest first. The two classes after `read` always need the user's approval.
enum class PemoDesktopActionRisk { passive, read, sessionApproval, explicitApproval };

template<> struct RawValues<PemoDesktopActionRisk> {
    static constexpr std::array<std::pair<PemoDesktopActionRisk, const char *>, 4> cases { {
        { PemoDesktopActionRisk::passive, "passive" },
        { PemoDesktopActionRisk::read, "read" },
        { PemoDesktopActionRisk::sessionApproval, "session_approval" },
        { PemoDesktopActionRisk::explicitApproval, "explicit_approval" },
    } };
};

// Whether actions of this class must be allowed by the user before they run.
constexpr bool riskRequiresApproval(PemoDesktopActionRisk risk)
{
    return risk == PemoDesktopActionRisk::sessionApproval || risk == PemoDesktopActionRisk::explicitApproval;
}
