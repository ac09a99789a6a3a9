#pragma once

#include "platform/DesktopEntryRegistrar.h"

// Writes ~/.local/share/applications/com.tandrel.pemo.desktop (or under $XDG_DATA_HOME) in one atomic step.
class XdgDesktopEntryRegistrar final : public DesktopEntryRegistrar
{
public:
    bool registerApplication(const QString &bundlePath) override;

    static QString entryPath();
    static QByteArray entryText(const QString &bundlePath);
    // One Exec argument, quoted by the desktop-entry rules so that spaces, quotes, backslashes, "$", "`" and
    // "%" reach the program unchanged.
    static QString quotedExecArgument(const QString &argument);
};
