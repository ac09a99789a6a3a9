#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// What the bytes of the settings file hold, as Pemo reads them, whoever wrote them. The file is INI as QSettings
// writes it, and whatever a person may add by hand that keeps its settings readable is read as they meant it: a
// byte-order mark at the start, comment lines beginning with "#" as well as ";", a ";" comment after a value. A file
// reads as settings when, so read, it has no error, no section but [General] and, unless it holds nothing, at least
// one of Pemo's keys; anything else is damage, of which Pemo's keys that still read are saved, in whatever section
// they stand.
struct SettingsFileReading {
    // Of a file that reads as settings, all its values; of damage, Pemo's keys that read.
    QVariantMap values;
    bool isSettings = false;

    // None when the bytes cannot be decoded for want of room for a private copy in `scratchFolder`, unless `itself`
    // names the file they were read from this moment, which QSettings then reads directly (only right for a file
    // this process has not read before: QSettings trusts what it read of a name while its size and time look the
    // same).
    static std::optional<SettingsFileReading> of(
        const QByteArray &bytes, const QString &scratchFolder, const QString &itself = QString());

    // Nothing but blank lines and the general section's header: a file with no settings in it.
    static bool holdsNothing(const QByteArray &bytes);
    // Whether the file holds comments: a rewrite (which writes values only) would drop them.
    static bool hasComments(const QByteArray &bytes);
};
