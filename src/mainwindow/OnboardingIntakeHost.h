#pragma once

#include "core/Scheduler.h"
#include "mainwindow/OnboardingIntakeSave.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class DSBox;
class DSLabel;
class PemoMainWindowView;
class PemoOnboardingIntakeStore;
class PemoOnboardingIntakeView;
class QLabel;
struct PemoOnboardingIntakeDraft;

// The intake questionnaire as the main window runs it, filling the window while the intake is due: it owns the
// questionnaire's store for the life of the window's view, scopes it to the signed-in account each time it comes
// on screen and whenever that account's e-mail changes, applies the chosen language and personality at the
// questionnaire's Save, saves, and marks the intake completed for this installation. A failed save is reported in
// a pill at the bottom edge that lets clicks through. The questionnaire itself starts afresh at each showing.
class OnboardingIntakeHost : public QWidget
{
    Q_OBJECT

public:
    static inline const QString storageKey = QStringLiteral("pemoOnboardingIntakeDraft");

    OnboardingIntakeHost(
        PemoMainWindowView &view, Scheduler &scheduler = Scheduler::system(), QWidget *parent = nullptr);
    ~OnboardingIntakeHost() override;

    PemoOnboardingIntakeStore &store() const { return *m_store; }
    // Made afresh for each showing.
    PemoOnboardingIntakeView *intakeView() const;
    bool isSubmittingRedesignOnboarding() const { return m_save.isSubmitting(); }
    const std::optional<QString> &redesignOnboardingError() const { return m_save.error(); }

    // Scopes the store to the signed-in account (the base key when nobody is), loading that account's draft.
    void loadOnboardingIntakeForAccount();
    // The questionnaire's Save: applies the draft's language and personality, then saves on a later turn.
    void commitOnboardingIntake(const PemoOnboardingIntakeDraft &draft);
    // Writes the draft; on success marks the intake completed and removes the account's stored draft.
    void saveOnboardingIntake();

    void render();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildSaveStatus();
    void buildIntakeView();
    // Makes the questionnaire for a showing, the store scoped to the signed-in account first; drops it after.
    void showQuestionnaire();
    void dropQuestionnaire();
    void placeSaveStatus();

    PemoMainWindowView &m_view;
    Scheduler &m_scheduler;
    PemoOnboardingIntakeStore *m_store;
    QPointer<PemoOnboardingIntakeView> m_intakeView;
    OnboardingIntakeSave m_save;

    QWidget *m_saveStatus = nullptr;
    DSBox *m_savingPill = nullptr;
    QLabel *m_savingText = nullptr;
    DSBox *m_errorPill = nullptr;
    DSLabel *m_errorText = nullptr;
};
