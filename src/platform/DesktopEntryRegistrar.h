#pragma once

#include <QString>

// Makes an installed bundle known to the desktop's application menu.
class DesktopEntryRegistrar
{
public:
    virtual ~DesktopEntryRegistrar() = default;

    // Writes (or replaces) the desktop entry that starts the bundle at `bundlePath`. False when it could not be
    // written.
    virtual bool registerApplication(const QString &bundlePath) = 0;

    // Makes sure the desktop hands links of the sign-in callback scheme (from the bundle's configuration) to a Pemo
    // that exists: the bundle at `bundlePath` is registered when no handler is named, or only ones that are gone;
    // another working Pemo copy stays the handler (its launch hands the link to the running Pemo). False when the
    // links cannot be made to reach Pemo (the user removed the association, or chose another program).
    virtual bool ensureCallbackSchemeHandler(const QString &bundlePath) = 0;
};
