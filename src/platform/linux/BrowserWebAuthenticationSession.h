#pragma once

#include "platform/WebAuthenticationSession.h"

// The page in the user's default browser (the desktop's handler of web addresses, xdg-open). A browser tab cannot
// be closed from here, so cancelling leaves it open: its callback, should it still come, finds no sign-in waiting.
class BrowserWebAuthenticationSession final : public WebAuthenticationSession
{
public:
    bool start(const QUrl &url) override;
    void cancel() override { }
};
