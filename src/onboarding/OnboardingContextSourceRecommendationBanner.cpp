/*
 * Shows a titled box with one pill for each recommended context source, laid out by
 * OnboardingAdaptiveGridLayout. setSources() is the only input. It rebuilds the pills only when
 * the recommended list differs from the last one; otherwise it just refreshes their selection and
 * titles, so the widgets survive ordinary selection changes. m_pills and m_recommended stay
 * index-aligned, and pill() relies on that to map a source to its widget. A click is forwarded as
 * toggled(source) and does not change the selection here.
 */
#include "onboarding/OnboardingContextSourceRecommendationBanner.h"

#include "design/DSColor.h"
#include "design/DSFocusRing.h"
#include "design/DSLabel.h"
#include "onboarding/OnboardingAdaptiveGridLayout.h"
#include "onboarding/OnboardingRecommendedSourcePill.h"
#include "onboarding/OnboardingSymbolLabel.h"
#include "onboarding/PemoOnboardingIntakeContent.h"

#include <QBoxLayout>

OnboardingContextSourceRecommendationBanner::OnboardingContextSourceRecommendationBanner(QWidget *parent)
    : DSBox({ DSColor::lightSurfacePressed(), DSColor::lightBorder(), 1, 9.5 }, parent)
{
    setObjectName(QStringLiteral("onboarding.recommendations"));
    m_title = new DSLabel(
        QStringLiteral("onboarding.recommendations.title"), 11, QFont::DemiBold, DSColor::lightTextPrimary(), this);
    m_title->setWrapping(true, 2);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(
        new OnboardingSymbolLabel(QStringLiteral("sparkles"), DSColor::lightAccentText(), 12, QSize(14, 14), this));
    header->addWidget(m_title, 1);

    auto *pills = new QWidget(this);
    // A minimum column width of 90 with a practically unbounded maximum, so the columns stretch to
    // fill the row, and 6 between both columns and rows.
    m_grid = new OnboardingAdaptiveGridLayout(90, 100000, 6, 6, pills);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height-for-width on both the pills container and the banner lets their height follow the
    // grid's column count as the width changes.
    policy.setHeightForWidth(true);
    pills->setSizePolicy(policy);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    column->addLayout(header);
    column->addWidget(pills);
    setSizePolicy(policy);
}

void OnboardingContextSourceRecommendationBanner::setSources(const QList<PemoOnboardingContextSource> &recommended,
    const QSet<PemoOnboardingContextSource> &selected, AssistantLanguageOption language)
{
    m_title->setFullText(PemoOnboardingIntakeContent::recommendationBannerTitle(language));
    if (recommended != m_recommended) {
        m_recommended = recommended;
        for (OnboardingRecommendedSourcePill *pill : std::as_const(m_pills)) {
            // The old pills are deleted before the new ones are added, so the grid holds only the
            // current list.
            delete pill;
        }
        m_pills.clear();
        QWidget *pills = m_grid->parentWidget();
        for (const PemoOnboardingContextSource source : recommended) {
            auto *pill = new OnboardingRecommendedSourcePill(
                QStringLiteral("onboarding.recommendations.") + rawValue(source), QString(), pills);
            // The source is captured by value, so each pill reports its own source however the
            // list changes later.
            connect(pill, &QAbstractButton::clicked, this, [this, source] { Q_EMIT toggled(source); });
            m_grid->addWidget(pill);
            m_pills.append(pill);
        }
        // Regrouped after every rebuild, since the set of pills has changed.
        DSFocusRing::groupArrowKeys({ m_pills.begin(), m_pills.end() });
    }
    for (qsizetype i = 0; i < m_pills.size(); ++i) {
        m_pills[i]->setSelected(selected.contains(m_recommended[i]));
        const QString title = PemoOnboardingIntakeContent::contextSourceTitle(m_recommended[i], language);
        // Titles are compared first, so an unchanged title is not set again.
        if (m_pills[i]->text() != title) {
            m_pills[i]->setText(title);
        }
    }
}

OnboardingRecommendedSourcePill *OnboardingContextSourceRecommendationBanner::pill(
    PemoOnboardingContextSource source) const
{
    const qsizetype index = m_recommended.indexOf(source);
    // Returns nullptr for a source that is not currently recommended.
    return index >= 0 && index < m_pills.size() ? m_pills[index] : nullptr;
}
