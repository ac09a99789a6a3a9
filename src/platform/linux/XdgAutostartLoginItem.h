#pragma once

#include "platform/LoginItem.h"

#include <QMap>
#include <QString>

// The login item as an XDG autostart entry (~/.config/autostart/com.tandrel.pemo.desktop) whose Exec line starts
// the running bundle's executable, quoted, with LoginItem::startedAtLoginArgument (an entry without it is rewritten).
// An entry the user switched off (Hidden, or X-GNOME-Autostart-enabled=false) is left as it is: registering never
// overrides that choice.
class XdgAutostartLoginItem final : public LoginItem
{
public:
    // Empty arguments mean the standard entry path and the running bundle's executable.
    explicit XdgAutostartLoginItem(QString entryPath = QString(), QString executablePath = QString());

    static QString standardEntryPath();

    // The Exec value that starts `program` with no arguments: always quoted, with the escapes of the desktop-entry
    // format. None when the path cannot be written on one line.
    static std::optional<QString> execLine(const QString &program);

    QString entryPath() const { return m_entryPath; }

    Status status() const override;
    std::optional<QString> registerItem() override;

private:
    // The keys of the entry's [Desktop Entry] group, values as written.
    QMap<QString, QString> readEntry(bool *exists) const;

    QString m_entryPath;
    QString m_executablePath;
};
