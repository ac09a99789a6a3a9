#pragma once

#include "core/AssistantLanguageOption.h"
#include "design/DSBox.h"
#include "onboarding/PemoOnboardingContextSource.h"

#include <QList>
#include <QSet>

class DSLabel;
class OnboardingAdaptiveGridLayout;
class OnboardingRecommendedSourcePill;

// "Recommended based on your workspace": the research's recommended sources as pills in columns of at least 90,
// each filled blue while selected. A click reports the pill's source; adding or removing it is the caller's work.
class OnboardingContextSourceRecommendationBanner : public DSBox
{
    Q_OBJECT

public:
    explicit OnboardingContextSourceRecommendationBanner(QWidget *parent = nullptr);

    // Rebuilds the pills only when the list changed; the selection and the texts are updated in place.
    void setSources(const QList<PemoOnboardingContextSource> &recommended,
        const QSet<PemoOnboardingContextSource> &selected, AssistantLanguageOption language);
    OnboardingRecommendedSourcePill *pill(PemoOnboardingContextSource source) const;
    OnboardingAdaptiveGridLayout *gridLayout() const { return m_grid; }

Q_SIGNALS:
    void toggled(PemoOnboardingContextSource source);

private:
    DSLabel *m_title;
    OnboardingAdaptiveGridLayout *m_grid;
    QList<PemoOnboardingContextSource> m_recommended;
    QList<OnboardingRecommendedSourcePill *> m_pills;
};
