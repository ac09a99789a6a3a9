/*
 * Reads, writes and deletes secrets as QtKeychain jobs under one service name, awaited as
 * coroutines. Each public method builds a job and hands it to run(), which starts it and resumes
 * when it finishes. It then takes the job back and maps the job's error to a SecretStore result.
 * failure() tells "no keyring reachable" apart from "the keyring answered and refused". Jobs are
 * released through deleteLater, never deleted directly.
 */
#include "platform/linux/KeychainSecretStore.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {

struct JobDeleter {
    // deleteLater, because the job may still be inside its finished emission when the coroutine
    // resumes and drops it.
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

// libsecret reports a missing Secret Service as a generic error; its D-Bus texts tell it apart from a keyring
// that answered and refused.
bool meansNoKeyring(const QString &errorText)
{
    // Each marker is matched case-insensitively anywhere in the text. A text containing
    // "org.freedesktop.DBus.Error.ServiceUnknown" makes the store Unavailable rather than Failed.
    static const char *const markers[] = {
        "org.freedesktop.DBus.Error.ServiceUnknown",
        "org.freedesktop.DBus.Error.NoReply",
        "org.freedesktop.DBus.Error.NotSupported",
        "was not provided by any .service files",
        "dbus-launch",
        "autolaunch",
        "Could not connect",
    };
    for (const char *marker : markers) {
        if (errorText.contains(QLatin1String(marker), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

SecretStore::Result failure(QKeychain::Job &job)
{
    SecretStore::Result result;
    result.errorText = job.errorString();
    // A missing or unimplemented backend means Unavailable. Any other specific error, such as a
    // refused access, means Failed.
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        result.status = SecretStore::Status::Unavailable;
        break;
    case QKeychain::OtherError:
        result.status
            = meansNoKeyring(result.errorText) ? SecretStore::Status::Unavailable : SecretStore::Status::Failed;
        break;
    default:
        result.status = SecretStore::Status::Failed;
        break;
    }
    return result;
}

template<typename JobType>
QCoro::Task<std::unique_ptr<JobType, JobDeleter>> run(std::unique_ptr<JobType, JobDeleter> job)
{
    // Without auto-delete, the job outlives its finished signal, so its results can still be read.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    // The awaitable is made before start(), so a finished signal sent during start() is not
    // missed.
    auto finished = qCoro(static_cast<QKeychain::Job *>(job.get()), &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
    co_return job;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, QObject *parent)
    : SecretStore(parent)
    , m_service(std::move(service))
{
}

QCoro::Task<SecretStore::Result> KeychainSecretStore::read(QString key)
{
    std::unique_ptr<QKeychain::ReadPasswordJob, JobDeleter> job(new QKeychain::ReadPasswordJob(m_service));
    job->setKey(key);
    auto running = run(std::move(job));
    // The job comes back from run(), so this frame owns it again and releases it on return.
    job = co_await std::move(running);
    if (job->error() == QKeychain::NoError) {
        co_return Result { Status::Success, job->binaryData(), QString() };
    }
    if (job->error() == QKeychain::EntryNotFound) {
        co_return Result { Status::NotFound, QByteArray(), QString() };
    }
    co_return failure(*job);
}

QCoro::Task<SecretStore::Result> KeychainSecretStore::write(QString key, QByteArray data)
{
    std::unique_ptr<QKeychain::WritePasswordJob, JobDeleter> job(new QKeychain::WritePasswordJob(m_service));
    job->setKey(key);
    job->setBinaryData(data);
    auto running = run(std::move(job));
    job = co_await std::move(running);
    if (job->error() == QKeychain::NoError) {
        co_return Result {};
    }
    co_return failure(*job);
}

QCoro::Task<SecretStore::Result> KeychainSecretStore::remove(QString key)
{
    std::unique_ptr<QKeychain::DeletePasswordJob, JobDeleter> job(new QKeychain::DeletePasswordJob(m_service));
    job->setKey(key);
    auto running = run(std::move(job));
    job = co_await std::move(running);
    // An absent entry counts as removed: the wanted state already holds.
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) {
        co_return Result {};
    }
    co_return failure(*job);
}
