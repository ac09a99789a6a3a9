#include "onboarding/PemoOnboardingIntakeStore.h"

#include "core/Async.h"
#include "core/UserDefaults.h"
#include "onboarding/PemoOnboardingContextResearchService.h"

#include <QPointer>

PemoOnboardingIntakeStore::PemoOnboardingIntakeStore(UserDefaults &userDefaults, const QString &storageKey,
    bool loadPersisted, CurrentUserEmail currentUserEmail, QObject *parent)
    : QObject(parent)
    , m_userDefaults(userDefaults)
    , m_storageKey(storageKey)
    , m_currentUserEmail(std::move(currentUserEmail))
    , m_draft(loadPersisted ? loadDraft(userDefaults, storageKey) : PemoOnboardingIntakeDraft::defaultDraft())
{
}

void PemoOnboardingIntakeStore::setDraft(const PemoOnboardingIntakeDraft &draft)
{
    replaceDraft(draft);
    persist();
}

QString PemoOnboardingIntakeStore::storageKey(const std::optional<QString> &email)
{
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
    cancelContextResearch();
    m_storageKey = key;
    replaceDraft(loadDraft(m_userDefaults, key));
}

bool PemoOnboardingIntakeStore::persist()
{
    const std::optional<QByteArray> bytes = m_draft.encoded();
    if (!bytes) {
        return false;
    }
    m_userDefaults.setData(m_storageKey, *bytes);
    return true;
}

void PemoOnboardingIntakeStore::reset()
{
    cancelContextResearch();
    replaceDraft(PemoOnboardingIntakeDraft::defaultDraft());
    m_userDefaults.remove(m_storageKey);
}

void PemoOnboardingIntakeStore::refreshContextResearch(bool force)
{
    const auto phase = m_contextResearchState.phase();
    if (!force
        && (phase == PemoOnboardingContextResearchState::Phase::loading
            || phase == PemoOnboardingContextResearchState::Phase::ready)) {
        return;
    }
    const QString name = m_draft.preferredName.trimmed();
    const QList<PemoOnboardingContextSource> sources = m_draft.selectedContextSources;
    const std::optional<QString> email = m_currentUserEmail ? m_currentUserEmail() : std::nullopt;
    const quint64 generation = ++m_researchGeneration;
    setContextResearchState(PemoOnboardingContextResearchState::loading());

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

void PemoOnboardingIntakeStore::replaceDraft(const PemoOnboardingIntakeDraft &draft)
{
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
    ++m_researchGeneration;
    setContextResearchState(state);
}

void PemoOnboardingIntakeStore::cancelContextResearch()
{
    ++m_researchGeneration;
    setContextResearchState(PemoOnboardingContextResearchState::idle());
}
