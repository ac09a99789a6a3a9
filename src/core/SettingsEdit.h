#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// An edit of the settings file made outside Pemo, against the values Pemo holds: what the file changed since Pemo last
// read or wrote it is taken in, except where Pemo changed the value itself and has not written it yet. A value Pemo
// made up on its own (an identifier created on first use) is no change of the user's: a value the file holds for its
// key wins over it. A file Pemo meets for the first time (it was missing, or a link to it dangled) changed every value
// it holds.
struct SettingsEdit {
    // The file's values when Pemo last read or wrote it; none when it was missing.
    std::optional<QVariantMap> before;
    // The file's values now.
    QVariantMap now;

    // Takes the edit into `held` (stored keys to values); returns the keys whose values changed there, sorted.
    // `unsaved`: keys Pemo changed since its last write; `generated`: those of them whose value Pemo made up.
    QStringList takeInto(QVariantMap &held, const QSet<QString> &unsaved, const QSet<QString> &generated) const;
};
