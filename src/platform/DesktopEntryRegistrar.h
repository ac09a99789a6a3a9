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
};
