#pragma once

#include "core/CancelToken.h"
#include "realtime/PemoDesktopActionApprovalAnswer.h"
#include "realtime/PemoDesktopActionApprovalPrompt.h"

#include <qcoro/qcorotask.h>

// Asks the user whether a desktop action may run. The desktop's dialog in the application; a scripted double in
// the tests. Main thread.
class PemoDesktopActionApprovalPresenter
{
public:
    virtual ~PemoDesktopActionApprovalPresenter() = default;

    // The user's answer. One question is on screen at a time; later ones wait their turn; one left on screen
    // unanswered for long ends as unanswered. Cancelling `token` withdraws the question, shown or waiting (denied).
    // Destroying the presenter answers every question denied; a caller resumed after that must not touch the
    // presenter.
    virtual QCoro::Task<PemoDesktopActionApprovalAnswer> requestApproval(
        PemoDesktopActionApprovalPrompt prompt, CancelToken token)
        = 0;
};
