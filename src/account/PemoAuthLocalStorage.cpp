/*
 * Verifier keys go straight to UserDefaults, with a sync after each write or removal. Every other
 * key passes through a ticket queue. waitForTurn hands out tickets in call order and waits on
 * keyringTurnFinished until its ticket is served. Each operation then makes one keyring call under
 * withinKeyringTimeLimit, with keyringCallStarted and keyringCallEnded driving the waiting notice,
 * and finishTurn serves the next ticket. m_memory holds values written while no keyring answered
 * and is read before the keyring. Each coroutine copies the keychain pointer and scheduler before
 * its first suspension and checks a QPointer afterwards, because the object may be destroyed while
 * the coroutine waits.
 */
#include "account/PemoAuthLocalStorage.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/UserDefaults.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace {

const QString kCodeVerifierSuffix = QStringLiteral("-code-verifier");

// A keyring waiting for its unlock prompt would otherwise hold every later call: past the time limit the call
// fails with a clear error, and its late answer is dropped.
QString keyringTimeoutText()
{
    // This text also acts as a marker: keyringCallEnded compares a result's errorText with it to
    // recognise a timeout. With the 15-second limit it reads "within 15 seconds".
    return QStringLiteral("the keyring did not answer within %1 seconds; it may be locked and waiting for its password")
        .arg(std::chrono::duration_cast<std::chrono::seconds>(PemoAuthLocalStorage::keyringTimeLimit).count());
}

QCoro::Task<SecretStore::Result> withinKeyringTimeLimit(Scheduler &scheduler, QCoro::Task<SecretStore::Result> call)
{
    // If the call does not finish within keyringTimeLimit, the answer is empty and a Failed result
    // carrying the timeout text takes its place.
    auto answering = withinTimeLimit(scheduler, PemoAuthLocalStorage::keyringTimeLimit, std::move(call));
    auto answer = co_await std::move(answering);
    if (answer) {
        co_return std::move(*answer);
    }
    co_return SecretStore::Result { SecretStore::Status::Failed, QByteArray(), keyringTimeoutText() };
}

} // namespace

PemoAuthLocalStorage::PemoAuthLocalStorage(
    std::shared_ptr<SecretStore> keychainStorage, QString userDefaultsKeyPrefix, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_keychainStorage(std::move(keychainStorage))
    , m_userDefaultsKeyPrefix(std::move(userDefaultsKeyPrefix))
    , m_scheduler(scheduler)
{
}

PemoAuthLocalStorage::~PemoAuthLocalStorage() = default;

bool PemoAuthLocalStorage::isCodeVerifierKey(const QString &key)
{
    return key.endsWith(kCodeVerifierSuffix);
}

QString PemoAuthLocalStorage::userDefaultsKey(const QString &key) const
{
    // Example: prefix "auth" and key "x-code-verifier" give "auth.x-code-verifier".
    return m_userDefaultsKeyPrefix + u'.' + key;
}

QCoro::Task<void> PemoAuthLocalStorage::waitForTurn()
{
    // The ticket is taken before any suspension, so tickets follow call order. Each finishTurn
    // wakes every waiter; only the one whose ticket now matches goes on, and the others loop back
    // to wait.
    const quint64 ticket = m_nextTicket++;
    while (ticket != m_servingTicket) {
        co_await qCoro(this, &PemoAuthLocalStorage::keyringTurnFinished);
    }
}

std::optional<QByteArray> PemoAuthLocalStorage::codeVerifier(const QString &key) const
{
    auto stored = UserDefaults::standard().data(userDefaultsKey(key));
    // A stored empty value is treated like a missing one.
    if (!stored || stored->isEmpty()) {
        return std::nullopt;
    }
    return stored;
}

std::optional<QByteArray> PemoAuthLocalStorage::takeCodeVerifier(const QString &key)
{
    auto verifier = codeVerifier(key);
    UserDefaults &defaults = UserDefaults::standard();
    const QString stored = userDefaultsKey(key);
    // Removal and sync happen only when an entry exists. A failing sync only logs a warning, and
    // the verifier is still returned.
    if (defaults.contains(stored)) {
        defaults.remove(stored);
        if (!defaults.sync()) {
            Log::warning(QStringLiteral("⚠️ AuthManager: a used sign-in verifier is still in the settings file, "
                                        "which cannot be written; it is removed as soon as it can be"));
        }
    }
    return verifier;
}

void PemoAuthLocalStorage::keyringCallStarted()
{
    // If the call is still unanswered after keyringWaitNoticeDelay (2 seconds), the waiting flag
    // turns on.
    m_keyringWaitNotice = ScheduledTimer(
        m_scheduler, m_scheduler.schedule(keyringWaitNoticeDelay, this, [this] { setWaitingForKeyring(true); }));
}

void PemoAuthLocalStorage::keyringCallEnded(const SecretStore::Result &result)
{
    // Any answer arriving within the notice delay drops the pending notice, so the flag never
    // turns on for that call.
    m_keyringWaitNotice.reset();
    // A call that ran out of time leaves the unlock prompt open: still waiting for it.
    if (result.status != SecretStore::Status::Failed || result.errorText != keyringTimeoutText()) {
        setWaitingForKeyring(false);
    }
}

void PemoAuthLocalStorage::setWaitingForKeyring(bool waiting)
{
    // Setting the value it already has does nothing, so waitingForKeyringChanged fires and the
    // info line is logged only on a real change.
    if (m_waitingForKeyring == waiting) {
        return;
    }
    m_waitingForKeyring = waiting;
    if (waiting) {
        Log::info(QStringLiteral("🔑 AuthManager: waiting for the keyring; it may be locked and showing its unlock "
                                 "prompt"));
    }
    Q_EMIT waitingForKeyringChanged();
}

void PemoAuthLocalStorage::finishTurn()
{
    // Must run exactly once for each waitForTurn, or every later ticket waits forever.
    ++m_servingTicket;
    Q_EMIT keyringTurnFinished();
}

void PemoAuthLocalStorage::noteMissingKeyring()
{
    // Logs only once per object, however many calls find no keyring.
    if (!m_warnedAboutMissingKeyring) {
        m_warnedAboutMissingKeyring = true;
        Log::warning(
            QStringLiteral("⚠️ AuthManager: no keyring (Secret Service) answers; the session is kept in memory "
                           "only and you will have to sign in again after a restart"));
    }
}

QCoro::Task<PemoAuthLocalStorage::Stored> PemoAuthLocalStorage::store(QString key, QByteArray data)
{
    if (isCodeVerifierKey(key)) {
        // Verifiers skip the queue and are written and synced at once. The sync result is not
        // checked, so this path always reports success.
        UserDefaults::standard().setData(userDefaultsKey(key), data);
        UserDefaults::standard().sync();
        co_return Stored {};
    }
    QPointer<PemoAuthLocalStorage> self(this);
    const auto keychain = m_keychainStorage;
    Scheduler &scheduler = m_scheduler;
    co_await waitForTurn();
    if (self) {
        self->keyringCallStarted();
    }
    auto resultPending = withinKeyringTimeLimit(scheduler, keychain->write(key, data));
    const SecretStore::Result result = co_await std::move(resultPending);
    if (self) {
        self->keyringCallEnded(result);
    }
    Stored stored;
    if (self) {
        // No keyring: the value is kept in memory and success is reported. Keyring success: any
        // memory copy is dropped, so later reads go to the keyring. Any other failure leaves
        // memory as it was and reports the error.
        if (result.status == SecretStore::Status::Unavailable) {
            self->noteMissingKeyring();
            self->m_memory.insert(key, data);
        } else if (result.succeeded()) {
            self->m_memory.remove(key);
        } else {
            stored = Stored { false, result.errorText };
        }
        self->finishTurn();
    }
    co_return stored;
}

QCoro::Task<PemoAuthLocalStorage::Retrieved> PemoAuthLocalStorage::retrieve(QString key)
{
    if (isCodeVerifierKey(key)) {
        co_return Retrieved { true, UserDefaults::standard().data(userDefaultsKey(key)), QString() };
    }
    QPointer<PemoAuthLocalStorage> self(this);
    const auto keychain = m_keychainStorage;
    Scheduler &scheduler = m_scheduler;
    co_await waitForTurn();
    // A remembered value is answered without a keyring call, but the turn must still be finished
    // before returning so the queue moves on.
    if (self && self->m_memory.contains(key)) {
        // Written while no keyring answered: newer than anything a keyring could hold.
        const Retrieved remembered { true, self->m_memory.value(key), QString() };
        self->finishTurn();
        co_return remembered;
    }
    if (self) {
        self->keyringCallStarted();
    }
    auto resultPending = withinKeyringTimeLimit(scheduler, keychain->read(key));
    const SecretStore::Result result = co_await std::move(resultPending);
    if (self) {
        self->keyringCallEnded(result);
    }
    Retrieved retrieved;
    switch (result.status) {
    case SecretStore::Status::Success:
        retrieved.data = result.data;
        break;
    case SecretStore::Status::NotFound:
        break;
    case SecretStore::Status::Unavailable:
        // Nothing is ever stored outside a keyring, so without one there is no stored value.
        if (self) {
            self->noteMissingKeyring();
        }
        break;
    case SecretStore::Status::Failed:
        // Only Failed gives succeeded false with an unknown value. NotFound and Unavailable both
        // succeed with no data.
        retrieved = Retrieved { false, std::nullopt, result.errorText };
        break;
    }
    if (self) {
        self->finishTurn();
    }
    co_return retrieved;
}

QCoro::Task<PemoAuthLocalStorage::Stored> PemoAuthLocalStorage::remove(QString key)
{
    if (isCodeVerifierKey(key)) {
        UserDefaults::standard().remove(userDefaultsKey(key));
        UserDefaults::standard().sync();
        co_return Stored {};
    }
    QPointer<PemoAuthLocalStorage> self(this);
    const auto keychain = m_keychainStorage;
    Scheduler &scheduler = m_scheduler;
    co_await waitForTurn();
    if (self) {
        // The memory copy is dropped before the keyring call, so even if the keyring then fails or
        // times out, later reads no longer see the remembered value.
        self->m_memory.remove(key);
    }
    if (self) {
        self->keyringCallStarted();
    }
    auto resultPending = withinKeyringTimeLimit(scheduler, keychain->remove(key));
    const SecretStore::Result result = co_await std::move(resultPending);
    if (self) {
        self->keyringCallEnded(result);
    }
    Stored stored;
    // Only Failed is an error. Unavailable and NotFound both count as a completed removal.
    if (result.status == SecretStore::Status::Failed) {
        stored = Stored { false, result.errorText };
    } else if (result.status == SecretStore::Status::Unavailable && self) {
        self->noteMissingKeyring();
    }
    if (self) {
        self->finishTurn();
    }
    co_return stored;
}
