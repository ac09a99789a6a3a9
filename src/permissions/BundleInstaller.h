#pragma once

#include <QString>

#include <functional>

// Puts a copy of a bundle into a folder without ever exposing a half-copied one: the bundle's own files
// (bin/pemo and share/pemo/, without the development-build marker) are copied under a temporary name in the
// destination folder, then renamed into place. An existing copy of Pemo is swapped out in the same rename and
// removed afterwards; anything else under the bundle's name is never touched. When anything fails the previous
// copy stays as it was.
class BundleInstaller
{
public:
    // Copies one file; tests replace it to fail part-way.
    using FileCopier = std::function<bool(const QString &from, const QString &to)>;

    enum class Result {
        installed,
        failed,
        // Something that is not a Pemo bundle already has the name; it was kept and nothing was installed.
        destinationOccupied,
    };

    explicit BundleInstaller(FileCopier copier = {});

    // Copies `sourceBundle` to `destinationFolder`/`name`. The reason of a failure is logged.
    Result install(const QString &sourceBundle, const QString &destinationFolder, const QString &name) const;

    // Whether `path` is a folder holding a Pemo bundle and nothing else: bin/pemo, share/pemo/ with its
    // Info.plist, and no other entry in bin/, share/ or the folder itself.
    static bool isPemoBundle(const QString &path);

    static bool copyFile(const QString &from, const QString &to);

private:
    bool copyTree(const QString &from, const QString &to) const;

    FileCopier m_copier;
};
