#pragma once

#include "onboarding/PemoOnboardingIntakeFlow.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class OnboardingCompactOptionTile;
class OnboardingContextSourceRecommendationBanner;
class OnboardingGoalChip;
class OnboardingGoalEditor;
class DSLabel;
class OnboardingNameField;
class OnboardingPersonalityDescription;
class OnboardingSelectableButton;
class OnboardingSelectableCard;
class OnboardingSignalGrid;
class OnboardingTrustRow;
class PemoPersonalityBar;
class QBoxLayout;

// The content area of one questionnaire step, built from the kit's controls; render() brings every control in
// line with the flow (texts in the draft's language, selections, research state) without rebuilding what did
// not change. Every action goes to the flow, which edits the draft.
class PemoOnboardingIntakeStepContent : public QWidget
{
    Q_OBJECT

public:
    PemoOnboardingIntakeStepContent(
        PemoOnboardingIntakeFlow &flow, PemoOnboardingIntakeStep step, Scheduler &scheduler, QWidget *parent = nullptr);

    PemoOnboardingIntakeStep step() const { return m_step; }
    void render();
    // Moves the keyboard focus to where the flow wants it (the name field or the goal editor), when it is here.
    void applyFocus();

    OnboardingNameField *nameField() const { return m_nameField; }
    OnboardingGoalEditor *goalEditor() const { return m_goalEditor; }
    PemoPersonalityBar *personalityBar() const { return m_personalityBar; }

private:
    void buildName();
    void buildLanguage();
    void buildHowDidYouHear();
    void buildHowItWorks();
    void buildGoal();
    void buildContextSources();
    void buildPersonality();
    void renderResearch();
    void renderGoal();
    QWidget *loadingRow(const QString &objectName, DSLabel *&text);
    QWidget *grid(qreal minimum, qreal maximum);

    PemoOnboardingIntakeFlow &m_flow;
    PemoOnboardingIntakeStep m_step;
    Scheduler &m_scheduler;
    QBoxLayout *m_column;

    OnboardingNameField *m_nameField = nullptr;
    QList<OnboardingSelectableCard *> m_languageCards;
    QList<OnboardingCompactOptionTile *> m_channelTiles;
    QList<OnboardingTrustRow *> m_trustRows;
    QWidget *m_researchLoading = nullptr;
    DSLabel *m_researchLoadingText = nullptr;
    DSLabel *m_researchSummary = nullptr;
    OnboardingSignalGrid *m_researchGrid = nullptr;
    QWidget *m_goalLoading = nullptr;
    DSLabel *m_goalLoadingText = nullptr;
    QWidget *m_goalGrid = nullptr;
    QStringList m_shownSuggestions;
    QList<OnboardingGoalChip *> m_suggestionChips;
    OnboardingGoalChip *m_otherChip = nullptr;
    OnboardingGoalEditor *m_goalEditor = nullptr;
    DSLabel *m_sourcesHint = nullptr;
    OnboardingContextSourceRecommendationBanner *m_banner = nullptr;
    QList<OnboardingSelectableCard *> m_sourceCards;
    PemoPersonalityBar *m_personalityBar = nullptr;
    OnboardingPersonalityDescription *m_personalityDescription = nullptr;
    DSLabel *m_personalityHint = nullptr;
};
