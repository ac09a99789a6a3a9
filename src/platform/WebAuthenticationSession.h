#pragma once

#include <QUrl>

#include <functional>
#include <memory>

// A sign-in page of an outside service, shown in the user's web browser so that the browser's own sign-in state
// is shared. The page ends by sending the browser to the application's callback address; that URL reaches the
// application as an incoming URL (a second launch through the desktop entry's scheme handler), not through
// this object. One object per sign-in.
class WebAuthenticationSession
{
public:
    using Factory = std::function<std::unique_ptr<WebAuthenticationSession>()>;

    virtual ~WebAuthenticationSession() = default;

    // Shows the page at `url`. False when it could not be shown (no browser, or not a web address).
    virtual bool start(const QUrl &url) = 0;
    // The sign-in was given up: close what can be closed of it.
    virtual void cancel() = 0;
};
