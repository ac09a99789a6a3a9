/*
 * Builds the onboarding footer row and forwards its two buttons' clicks as backClicked and
 * primaryClicked. The setters change the primary button's text or enabled state only when the new
 * value differs. activateDefault lets the view route Return to the primary action through the same
 * primaryClicked signal a click emits.
 */
#include "onboarding/OnboardingFooter.h"

#include "design/DSButton.h"
#include "design/DSLightPrimaryButtonStyle.h"
#include "design/DSTextButtonStyle.h"

#include <QBoxLayout>

OnboardingFooter::OnboardingFooter(QWidget *parent)
    : QWidget(parent)
    , m_back(new DSButton(QStringLiteral("Back"), std::make_unique<DSTextButtonStyle>(14), this))
    , m_primary(new DSButton(QString(), std::make_unique<DSLightPrimaryButtonStyle>(false), this))
{
    setObjectName(QStringLiteral("onboarding.footer"));
    m_back->setObjectName(QStringLiteral("onboarding.back"));
    m_primary->setObjectName(QStringLiteral("onboarding.primary"));
    // Capped so a long title cannot stretch the button across the row; the stretch before it keeps
    // the button at the trailing edge.
    m_primary->setMaximumWidth(220);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(m_back);
    row->addStretch(1);
    row->addWidget(m_primary);
    connect(m_back, &QAbstractButton::clicked, this, &OnboardingFooter::backClicked);
    connect(m_primary, &QAbstractButton::clicked, this, &OnboardingFooter::primaryClicked);
}

void OnboardingFooter::setShowsBack(bool shows)
{
    m_back->setVisible(shows);
}

void OnboardingFooter::setPrimaryTitle(const QString &title)
{
    if (m_primary->text() != title) {
        m_primary->setText(title);
        m_primary->setAccessibleName(title);
        // Asks the layout to resize the button to fit the new title.
        m_primary->updateGeometry();
    }
}

void OnboardingFooter::setPrimaryEnabled(bool enabled)
{
    if (m_primary->isEnabled() == enabled) {
        return;
    }
    // The style draws a disabled button faded; the button's one graphics effect is the style's glow.
    m_primary->setEnabled(enabled);
    // Repaints so the button switches between its faded and full look right away.
    m_primary->update();
}

bool OnboardingFooter::activateDefault()
{
    // While the button is disabled or hidden, Return does nothing here; returning false leaves it
    // to the caller.
    if (!m_primary->isEnabled() || !m_primary->isVisible()) {
        return false;
    }
    Q_EMIT primaryClicked();
    return true;
}
