#pragma once

// The user's answer to one desktop-action question.
enum class PemoDesktopActionApprovalAnswer {
    allowed,
    denied,
    // Denied, together with every other action the same session asks for.
    deniedForSession,
    // Not answered within the time a question stays open: denied.
    unanswered,
};
