#pragma once

#include "platform/DesktopEntryRegistrar.h"

// Writes ~/.local/share/applications/com.tandrel.pemo.desktop (or under $XDG_DATA_HOME) in one atomic step, and
// makes it the handler of the sign-in callback scheme in ~/.config/mimeapps.list (or under $XDG_CONFIG_HOME).
class XdgDesktopEntryRegistrar final : public DesktopEntryRegistrar
{
public:
    bool registerApplication(const QString &bundlePath) override;
    bool ensureCallbackSchemeHandler(const QString &bundlePath) override;

    static QString entryPath();
    static QString mimeAppsPath();
    // `mimeApps` (the text of a mimeapps.list) with the entry as the handler of "x-scheme-handler/<scheme>": the
    // default unless one is set already (or `replaceDefault`), and first among the added associations. Every other
    // line stays as it is. Unchanged when the user removed the entry's association with the scheme.
    static QByteArray mimeAppsWithHandler(
        const QByteArray &mimeApps, const QString &scheme, bool replaceDefault = false);
    // The entries named for `key` in `group` of `mimeApps`, in order.
    static QStringList handlersIn(const QByteArray &mimeApps, const QByteArray &group, const QString &key);
    static QByteArray entryText(const QString &bundlePath);
    // One Exec argument, quoted by the desktop-entry rules so that spaces, quotes, backslashes, "$", "`" and
    // "%" reach the program unchanged.
    static QString quotedExecArgument(const QString &argument);

private:
    static bool registerSchemeHandler(const QString &scheme, bool replaceDefault = false);
};
