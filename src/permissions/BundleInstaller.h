#pragma once

#include <QString>

#include <functional>

// Puts a copy of a bundle into a folder without ever exposing a half-copied one: the bundle's own files
// (bin/pemo and share/pemo/, without the development-build marker) are copied under a temporary name in the
// destination folder, then renamed into place. An existing copy is swapped out in the same rename and removed
// afterwards; when anything fails the previous copy stays as it was.
class BundleInstaller
{
public:
    // Copies one file; tests replace it to fail part-way.
    using FileCopier = std::function<bool(const QString &from, const QString &to)>;

    explicit BundleInstaller(FileCopier copier = {});

    // Copies `sourceBundle` to `destinationFolder`/`name`. False on any failure; the reason is logged.
    bool install(const QString &sourceBundle, const QString &destinationFolder, const QString &name) const;

    static bool copyFile(const QString &from, const QString &to);

private:
    bool copyTree(const QString &from, const QString &to) const;

    FileCopier m_copier;
};
