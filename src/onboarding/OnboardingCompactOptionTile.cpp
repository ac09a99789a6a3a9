/*
 * Builds a compact selectable tile with a symbol and a title that wraps to at most two lines, and
 * restyles it whenever its selection changes. setTitle keeps the accessible name in step with the
 * shown text. restyle() switches the icon and the title to the accent text colour while the tile
 * is selected and back otherwise. It is also called once at construction, so the first paint
 * already matches the selection.
 */
#include "onboarding/OnboardingCompactOptionTile.h"

#include "design/DSAccessible.h"
#include "design/DSColor.h"
#include "design/DSLabel.h"
#include "onboarding/OnboardingSymbolLabel.h"

#include <QBoxLayout>

OnboardingCompactOptionTile::OnboardingCompactOptionTile(
    const QString &objectName, const QString &iconName, const QString &title, Scheduler &scheduler, QWidget *parent)
    : OnboardingSelectableButton(10, scheduler, parent)
    , m_icon(new OnboardingSymbolLabel(iconName, DSColor::lightTextSecondary(), 14, QSize(18, 18), this))
    , m_title(new DSLabel(objectName + QStringLiteral(".title"), 12, QFont::Medium, DSColor::lightTextPrimary(), this))
{
    setObjectName(objectName);
    // One channel is chosen at a time.
    DSAccessible::setRole(this, QAccessible::RadioButton);
    setAccessibleName(title);
    m_title->setWrapping(true, 2);
    m_title->setFullText(title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    row->addWidget(m_icon);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    // Keeps one-line tiles at least 52 tall; a second title line can make a tile taller.
    setMinimumHeight(52);
    connect(this, &OnboardingSelectableButton::selectionChanged, this, &OnboardingCompactOptionTile::restyle);
    restyle();
}

void OnboardingCompactOptionTile::setTitle(const QString &title)
{
    // The accessible name is set only when it differs, so an unchanged title causes no
    // accessibility update.
    if (accessibleName() != title) {
        setAccessibleName(title);
    }
    m_title->setFullText(title);
}

void OnboardingCompactOptionTile::restyle()
{
    const bool selected = isSelected();
    m_icon->setColor(selected ? DSColor::lightAccentText() : DSColor::lightTextSecondary());
    m_title->setColor(selected ? DSColor::lightAccentText() : DSColor::lightTextPrimary());
}
