#pragma once

#include <QFile>
#include <QProcess>
#include <QString>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// What stops a file from being written, made and undone by a test: a full disk and a read-only folder.

// Writes larger than `bytes` fail while it lives, as on a full disk (EFBIG instead of ENOSPC).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = nullptr;
};

// Makes `folder` read-only for the life of the object, for the superuser too (a file system mounted read-only).
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &folder)
        : m_folder(folder)
    {
        if (geteuid() != 0) {
            m_madeReadOnly = QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            return;
        }
        m_madeReadOnly = QProcess::execute(QStringLiteral("mount"),
                             { QStringLiteral("--bind"), QStringLiteral("-o"), QStringLiteral("ro"), folder, folder })
                == 0
            && QProcess::execute(
                   QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), folder })
                == 0;
        m_mounted = true;
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted) {
            QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-l"), m_folder });
        } else {
            QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool madeReadOnly() const { return m_madeReadOnly; }

private:
    QString m_folder;
    bool m_mounted = false;
    bool m_madeReadOnly = false;
};
