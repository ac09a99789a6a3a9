/*
 * Reads the key asynchronously: a QtKeychain read job is started and awaited on its finished
 * signal. Its trimmed text replaces the held key, and the change signal fires only when the value
 * differs.
 */
#include "platform/linux/QtKeychainTranscriptionKeyStore.h"

#include "core/Log.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

QtKeychainTranscriptionKeyStore::QtKeychainTranscriptionKeyStore(QObject *parent)
    : TranscriptionKeyStore(parent)
{
}

QCoro::Task<> QtKeychainTranscriptionKeyStore::load()
{
    QPointer<QtKeychainTranscriptionKeyStore> self(this);
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(QString::fromLatin1(serviceName));
    // The unique_ptr owns the job, so the job must not delete itself when it finishes.
    job->setAutoDelete(false);
    job->setKey(QString::fromLatin1(entryName));
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    // The store may have been destroyed during the await; if so, nothing is touched.
    if (!self) {
        co_return;
    }
    std::optional<QString> key;
    if (job->error() == QKeychain::NoError) {
        const QString text = job->textData().trimmed();
        if (!text.isEmpty()) {
            key = text;
        }
    } else if (job->error() != QKeychain::EntryNotFound) {
        // The reason only; the entry's content never reaches a log.
        Log::warning(QStringLiteral("🔑 Transcription key store: could not read the secret store (") + job->errorString()
            + QStringLiteral(")"));
    }
    if (key != m_key) {
        m_key = key;
        Q_EMIT openAIAPIKeyChanged();
    }
}
