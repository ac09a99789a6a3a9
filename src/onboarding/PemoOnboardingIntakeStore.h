#pragma once

#include "core/Scheduler.h"
#include "onboarding/PemoOnboardingContextResearchState.h"
#include "onboarding/PemoOnboardingIntakeDraft.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class UserDefaults;

// The intake questionnaire's store: the current draft, saved to the user defaults shortly after it changes (typing
// rewrites the draft at every key, so saves are gathered), one stored draft per signed-in account, and the context
// research's state. The main window owns one for the life of its
// view. Main thread only.
class PemoOnboardingIntakeStore : public QObject
{
    Q_OBJECT

public:
    // The account e-mail of the moment (trimmed; none when nobody is signed in). The research reads it each time
    // it starts; the main window passes the auth manager's currentUserEmail.
    using CurrentUserEmail = std::function<std::optional<QString>()>;

    static inline const QString baseStorageKey = QStringLiteral("pemoOnboardingIntakeDraft");

    // Loads the draft stored under `storageKey` when `loadPersisted` is true (the default draft when there is
    // none or it cannot be read), else starts from the default draft. Writes nothing. The draft is taken when it
    // is first needed, not now: the default draft is made once per process, at its first use, in the language of
    // that moment, and a store made at launch would otherwise fix it before the user chose a language (on the
    // sign-in form, say).
    PemoOnboardingIntakeStore(UserDefaults &userDefaults, const QString &storageKey, bool loadPersisted,
        CurrentUserEmail currentUserEmail, Scheduler &scheduler = Scheduler::system(), QObject *parent = nullptr);
    // Writes a draft whose save is still waiting.
    ~PemoOnboardingIntakeStore() override;

    // How long after a change the draft is saved (at most this much typing is lost if the process is killed).
    static constexpr Scheduler::Duration draftSaveDelay = std::chrono::milliseconds(400);

    const PemoOnboardingIntakeDraft &draft() const;
    // Every assignment is saved draftSaveDelay later (changes meanwhile join that save), even one that changes
    // nothing (after reset() that writes the default draft back); draftChanged fires only for a different draft.
    void setDraft(const PemoOnboardingIntakeDraft &draft);
    // Saves a waiting draft now and writes it to disk (a step change, the questionnaire leaving the screen, quit).
    // False when the write failed.
    bool flushDraft();

    const PemoOnboardingContextResearchState &contextResearchState() const { return m_contextResearchState; }
    const QString &storageKey() const { return m_storageKey; }

    // The key of an account: the base key, "." and the e-mail exactly as given (letter case kept); the base key
    // alone when the e-mail is absent or blank.
    static QString storageKey(const std::optional<QString> &email);

    // Switches to the account's key and loads its draft without writing it back; the previous account's stored
    // draft stays as it is. A running research is dropped and the state returns to idle. Nothing happens when
    // the key is the current one. A store whose draft nobody has needed yet loads the account's when it first is.
    void updateStorageScope(const std::optional<QString> &email);

    // Writes the draft under the current key and to disk; false when it cannot be encoded (nothing is written
    // then) or the settings file cannot be written (the draft is kept in memory and written when that works).
    bool persist();

    // Drops the research, returns to the default draft (not written) and removes the stored value under the
    // current key, which stays current.
    void reset();

    // Starts the research on the trimmed name, the sources and the account e-mail of this moment. With `force`
    // false it does nothing while a research is loading or ready. The report is published on a later turn of the
    // event loop, unless a newer research, a scope change or a reset came first.
    void refreshContextResearch(bool force);

    // Publishes a research outcome in place of any research in flight, which then drops its result. The research
    // never fails by itself; this lets a failed or a still loading state be shown on purpose (tests, the gallery).
    void publishContextResearchState(const PemoOnboardingContextResearchState &state);

    // The draft stored under `key`, or the default draft when there is none or it cannot be decoded. The stored
    // bytes are left as they are.
    static PemoOnboardingIntakeDraft loadDraft(const UserDefaults &userDefaults, const QString &key);

Q_SIGNALS:
    void draftChanged();
    void contextResearchStateChanged();

private:
    // Replaces the draft without saving it.
    void replaceDraft(const PemoOnboardingIntakeDraft &draft);
    void setContextResearchState(const PemoOnboardingContextResearchState &state);
    // Makes any research in flight drop its result.
    void cancelContextResearch();

    UserDefaults &m_userDefaults;
    Scheduler &m_scheduler;
    ScheduledTimer m_pendingSave;
    QString m_storageKey;
    CurrentUserEmail m_currentUserEmail;
    PemoOnboardingContextResearchState m_contextResearchState = PemoOnboardingContextResearchState::idle();
    bool m_loadsPersisted;
    // None until the draft is first needed.
    mutable std::optional<PemoOnboardingIntakeDraft> m_draft;
    // The research started last; a result whose number is no longer current is dropped.
    quint64 m_researchGeneration = 0;
};
