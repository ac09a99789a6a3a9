// The upload service's key read from the harness's unlocked Secret Service keyring.

#include "platform/linux/QtKeychainTranscriptionKeyStore.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <qt6keychain/keychain.h>

#include <gtest/gtest.h>

namespace {

bool runJob(QKeychain::Job &job)
{
    // The jobs live on the caller's stack, so auto-delete is turned off; the local event loop
    // blocks until the job reports finished.
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    // EntryNotFound counts as success, so deleting an entry that is already gone does not fail.
    return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
}

} // namespace

TEST(QtKeychainTranscriptionKeyStoreXvfb, LoadsTheStoredKeyAndNoticesWhenItIsGone)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "needs the keyring of scripts/xvfb-suite";
    }
    const QString service = QString::fromLatin1(QtKeychainTranscriptionKeyStore::serviceName);
    const QString entry = QString::fromLatin1(QtKeychainTranscriptionKeyStore::entryName);
    QKeychain::WritePasswordJob write(service);
    write.setKey(entry);
    // The stored text carries surrounding spaces and a newline, which the store must trim for the
    // expected key to match.
    write.setTextData(QStringLiteral("  sk-from-keyring \n"));
    ASSERT_TRUE(runJob(write)) << write.errorString().toStdString();

    QtKeychainTranscriptionKeyStore store;
    QSignalSpy changed(&store, &TranscriptionKeyStore::openAIAPIKeyChanged);
    EXPECT_EQ(store.openAIAPIKey(), std::nullopt) << "nothing is read before load()";
    // load() is a coroutine; waitFor runs it to completion before the key is read.
    QCoro::waitFor(store.load());
    EXPECT_EQ(store.openAIAPIKey(), QStringLiteral("sk-from-keyring"));
    // Each load that changes the key emits one change signal, so the load after the deletion
    // brings the count to two.
    EXPECT_EQ(changed.count(), 1);

    QKeychain::DeletePasswordJob remove(service);
    remove.setKey(entry);
    ASSERT_TRUE(runJob(remove));
    QCoro::waitFor(store.load());
    EXPECT_EQ(store.openAIAPIKey(), std::nullopt);
    EXPECT_EQ(changed.count(), 2);
}
