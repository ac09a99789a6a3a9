/*
 * Holds the intake draft and the context-research state, loading the draft lazily from
 * UserDefaults under a key for each account and saving it after a delay. setDraft replaces the
 * draft at once and starts one delayed save if none is pending, while flushDraft and persist write
 * immediately; the store calls flushDraft on quit, on destruction and before changing key.
 * Research runs are numbered: every start, cancel or published state bumps a generation counter,
 * and a finished run posts its report only if its number is still the latest.
 */
#include "onboarding/PemoOnboardingIntakeStore.h"

#include "core/Async.h"
#include "core/UserDefaults.h"
#include "onboarding/PemoOnboardingContextResearchService.h"

#include <QCoreApplication>
#include <QPointer>

PemoOnboardingIntakeStore::PemoOnboardingIntakeStore(UserDefaults &userDefaults, const QString &storageKey,
    bool loadPersisted, CurrentUserEmail currentUserEmail, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_userDefaults(userDefaults)
    , m_scheduler(scheduler)
    , m_storageKey(storageKey)
    , m_currentUserEmail(std::move(currentUserEmail))
    , m_loadsPersisted(loadPersisted)
{
    // Quit is watched only when an application object exists, so the store can also be built
    // without one.
    if (auto *application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &PemoOnboardingIntakeStore::flushDraft);
    }
}

PemoOnboardingIntakeStore::~PemoOnboardingIntakeStore()
{
    flushDraft();
}

void PemoOnboardingIntakeStore::setDraft(const PemoOnboardingIntakeDraft &draft)
{
    replaceDraft(draft);
    // Edits made within the delay share one save, which encodes the draft as it stands when the
    // timer fires.
    if (!m_pendingSave.isActive()) {
        m_pendingSave = ScheduledTimer(m_scheduler, m_scheduler.schedule(draftSaveDelay, this, [this] {
            m_pendingSave = ScheduledTimer();
            if (const auto bytes = this->draft().encoded()) {
                m_userDefaults.setData(m_storageKey, *bytes);
            }
        }));
    }
}

bool PemoOnboardingIntakeStore::flushDraft()
{
    // With no save pending there is nothing new to write, so only a sync is requested.
    if (!m_pendingSave.isActive()) {
        return m_userDefaults.sync();
    }
    return persist();
}

QString PemoOnboardingIntakeStore::storageKey(const std::optional<QString> &email)
{
    // A missing or blank email uses the base key; otherwise the email, untrimmed, is added after a
    // dot.
    if (!email || email->trimmed().isEmpty()) {
        return baseStorageKey;
    }
    return baseStorageKey + u'.' + *email;
}

void PemoOnboardingIntakeStore::updateStorageScope(const std::optional<QString> &email)
{
    const QString key = storageKey(email);
    if (key == m_storageKey) {
        return;
    }
    // The previous account's changes stay under its own key.
    flushDraft();
    // Research belongs to the previous account, so any run is cancelled and the state returns to
    // idle.
    cancelContextResearch();
    m_storageKey = key;
    // A draft already in memory is replaced by the new account's draft, which emits draftChanged
    // if the two differ.
    if (m_draft) {
        replaceDraft(loadDraft(m_userDefaults, key));
    } else {
        // Nobody has needed a draft yet: the account's is loaded when it first is.
        m_loadsPersisted = true;
    }
}

bool PemoOnboardingIntakeStore::persist()
{
    // The pending timer is stopped so it does not write a second time later.
    m_pendingSave.reset();
    const std::optional<QByteArray> bytes = draft().encoded();
    if (!bytes) {
        return false;
    }
    m_userDefaults.setData(m_storageKey, *bytes);
    return m_userDefaults.sync();
}

void PemoOnboardingIntakeStore::reset()
{
    // The pending save is stopped first so it cannot write the removed key back.
    m_pendingSave.reset();
    cancelContextResearch();
    replaceDraft(PemoOnboardingIntakeDraft::defaultDraft());
    m_userDefaults.remove(m_storageKey);
}

void PemoOnboardingIntakeStore::refreshContextResearch(bool force)
{
    const auto phase = m_contextResearchState.phase();
    // Without force, research that is loading or ready is left alone.
    if (!force
        && (phase == PemoOnboardingContextResearchState::Phase::loading
            || phase == PemoOnboardingContextResearchState::Phase::ready)) {
        return;
    }
    const QString name = draft().preferredName.trimmed();
    const QList<PemoOnboardingContextSource> sources = draft().selectedContextSources;
    const std::optional<QString> email = m_currentUserEmail ? m_currentUserEmail() : std::nullopt;
    const quint64 generation = ++m_researchGeneration;
    setContextResearchState(PemoOnboardingContextResearchState::loading());

    // The task may run after the store is destroyed or after a newer run starts; the pointer and
    // the generation check cover both cases.
    QPointer<PemoOnboardingIntakeStore> self(this);
    spawn(this, [self, generation, name, email, sources]() -> QCoro::Task<> {
        if (!self || self->m_researchGeneration != generation) {
            co_return;
        }
        self->setContextResearchState(PemoOnboardingContextResearchState::ready(
            PemoOnboardingContextResearchService::makeReport(name, email, sources)));
    });
}

PemoOnboardingIntakeDraft PemoOnboardingIntakeStore::loadDraft(const UserDefaults &userDefaults, const QString &key)
{
    if (const std::optional<QByteArray> bytes = userDefaults.data(key)) {
        if (auto draft = PemoOnboardingIntakeDraft::decoded(*bytes)) {
            return *draft;
        }
    }
    return PemoOnboardingIntakeDraft::defaultDraft();
}

const PemoOnboardingIntakeDraft &PemoOnboardingIntakeStore::draft() const
{
    // The draft is read from storage only on first access, and only if loading persisted data is
    // enabled.
    if (!m_draft) {
        m_draft
            = m_loadsPersisted ? loadDraft(m_userDefaults, m_storageKey) : PemoOnboardingIntakeDraft::defaultDraft();
    }
    return *m_draft;
}

void PemoOnboardingIntakeStore::replaceDraft(const PemoOnboardingIntakeDraft &draft)
{
    // An equal draft emits nothing, so listeners re-render only on real changes.
    if (m_draft == draft) {
        return;
    }
    m_draft = draft;
    Q_EMIT draftChanged();
}

void PemoOnboardingIntakeStore::setContextResearchState(const PemoOnboardingContextResearchState &state)
{
    if (m_contextResearchState == state) {
        return;
    }
    m_contextResearchState = state;
    Q_EMIT contextResearchStateChanged();
}

void PemoOnboardingIntakeStore::publishContextResearchState(const PemoOnboardingContextResearchState &state)
{
    // Bumping the generation keeps a run that is still in flight from overwriting the published
    // state.
    ++m_researchGeneration;
    setContextResearchState(state);
}

void PemoOnboardingIntakeStore::cancelContextResearch()
{
    ++m_researchGeneration;
    setContextResearchState(PemoOnboardingContextResearchState::idle());
}
