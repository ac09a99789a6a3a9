#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>

// One application of the desktop-entry database, as far as starting it and finding its windows need.
struct DesktopApplication {
    // The desktop-file id, ending in ".desktop" ("org.example.Editor.desktop").
    QString id;
    // The entry's name in the user's language.
    QString name;
    // The WM_CLASS names (instance or class) its windows carry: the entry's StartupWMClass when it has one,
    // else its id without ".desktop" and the base name of its program, unless that program only starts another
    // (isLauncherProgram): windows of every program it runs would carry its name.
    QStringList windowClasses;

    static constexpr qsizetype maximumIdLength = 255;

    // `text` as a desktop-file id ending in ".desktop", when it is one: ASCII letters, digits, ".", "_" and "-",
    // at most maximumIdLength characters, no empty dot-separated part (so no "..") and no leading "-". Anything
    // else (a path, a URL, a command, a name with spaces) is none. The ".desktop" suffix may be left out.
    static std::optional<QString> normalizedId(const QString &text)
    {
        static const QString suffix = QStringLiteral(".desktop");
        if (text.isEmpty() || text.size() > maximumIdLength || text.startsWith(u'-')) {
            return std::nullopt;
        }
        for (const QChar character : text) {
            const char16_t c = character.unicode();
            const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                || c == u'.' || c == u'_' || c == u'-';
            if (!allowed) {
                return std::nullopt;
            }
        }
        if (text.split(u'.').contains(QString())) {
            return std::nullopt;
        }
        QString id = text.endsWith(suffix) ? text : text + suffix;
        if (id.size() == suffix.size() || id.size() > maximumIdLength) {
            return std::nullopt;
        }
        return id;
    }

    // Interpreters, shells and starters: programs whose name says nothing of the application they run
    // ("python3", "python3.11", "sh", "env", "java", "flatpak"...).
    static bool isLauncherProgram(const QString &programName)
    {
        static const QStringList exact { QStringLiteral("env"), QStringLiteral("sh"), QStringLiteral("bash"),
            QStringLiteral("dash"), QStringLiteral("zsh"), QStringLiteral("ksh"), QStringLiteral("csh"),
            QStringLiteral("tcsh"), QStringLiteral("fish"), QStringLiteral("busybox"), QStringLiteral("perl"),
            QStringLiteral("ruby"), QStringLiteral("node"), QStringLiteral("nodejs"), QStringLiteral("gjs"),
            QStringLiteral("lua"), QStringLiteral("tclsh"), QStringLiteral("wish"), QStringLiteral("php"),
            QStringLiteral("mono"), QStringLiteral("dotnet"), QStringLiteral("wine"), QStringLiteral("wine64"),
            QStringLiteral("electron"), QStringLiteral("flatpak"), QStringLiteral("snap"), QStringLiteral("bwrap"),
            QStringLiteral("firejail"), QStringLiteral("xdg-open"), QStringLiteral("gio"), QStringLiteral("gtk-launch"),
            QStringLiteral("exo-open"), QStringLiteral("kioclient5"), QStringLiteral("dbus-launch"),
            QStringLiteral("dbus-run-session"), QStringLiteral("nice"), QStringLiteral("ionice"),
            QStringLiteral("nohup"), QStringLiteral("setsid"), QStringLiteral("sudo"), QStringLiteral("pkexec"),
            QStringLiteral("gksu"), QStringLiteral("kdesu"), QStringLiteral("xterm"),
            QStringLiteral("x-terminal-emulator"), QStringLiteral("steam"), QStringLiteral("appimagelauncher") };
        const QString name = programName.toLower();
        if (exact.contains(name)) {
            return true;
        }
        // Versioned interpreters: python3, python3.11, java17, pypy3.
        for (const QLatin1StringView family : { QLatin1StringView("python"), QLatin1StringView("pypy"),
                 QLatin1StringView("java"), QLatin1StringView("perl"), QLatin1StringView("ruby"),
                 QLatin1StringView("lua"), QLatin1StringView("php"), QLatin1StringView("node") }) {
            if (name.startsWith(family)) {
                const QStringView version = QStringView(name).sliced(family.size());
                if (std::all_of(version.begin(), version.end(),
                        [](QChar c) { return c.isDigit() || c == u'.' || c == u'w'; })) {
                    return true;
                }
            }
        }
        return false;
    }

    bool operator==(const DesktopApplication &) const = default;
};
