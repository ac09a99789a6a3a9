#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One application of the desktop-entry database, as far as starting it and finding its windows need.
struct DesktopApplication {
    // The desktop-file id, ending in ".desktop" ("org.example.Editor.desktop").
    QString id;
    // The entry's name in the user's language.
    QString name;
    // The WM_CLASS names (instance or class) its windows carry: the entry's StartupWMClass when it has one,
    // else its id without ".desktop" and the base name of its program.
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

    bool operator==(const DesktopApplication &) const = default;
};
