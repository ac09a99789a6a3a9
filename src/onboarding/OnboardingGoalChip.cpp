/*
 * Builds a selectable goal chip: a top row with a symbol and a check, then a title and an optional
 * rationale. The texts go through setTexts both at construction and later, which also hides the
 * rationale when none is given. restyle() is connected to selectionChanged and also run once at
 * construction. It recolours the symbol and the title and shows the check only while the chip is
 * selected.
 */
#include "onboarding/OnboardingGoalChip.h"

#include "design/DSAccessible.h"
#include "design/DSColor.h"
#include "design/DSLabel.h"
#include "onboarding/OnboardingSymbolLabel.h"

#include <QBoxLayout>

OnboardingGoalChip::OnboardingGoalChip(const QString &objectName, const QString &iconName, const QString &title,
    const std::optional<QString> &rationale, Scheduler &scheduler, QWidget *parent)
    : OnboardingSelectableButton(12, scheduler, parent)
    , m_icon(new OnboardingSymbolLabel(iconName, DSColor::lightTextSecondary(), 13, QSize(16, 16), this))
    , m_check(new OnboardingSymbolLabel(
          QStringLiteral("checkmark.circle.fill"), DSColor::lightAccentText(), 14, QSize(16, 16), this))
    , m_title(
          new DSLabel(objectName + QStringLiteral(".title"), 12, QFont::DemiBold, DSColor::lightTextPrimary(), this))
    , m_rationale(new DSLabel(
          objectName + QStringLiteral(".rationale"), 10, QFont::Normal, DSColor::lightTextSecondary(), this))
{
    setObjectName(objectName);
    // One goal is chosen at a time, a suggestion or "Other".
    DSAccessible::setRole(this, QAccessible::RadioButton);
    m_title->setWrapping(true, 2);
    m_rationale->setWrapping(true, 2);
    // The check keeps its place when hidden, so the row does not jump.
    QSizePolicy checkPolicy = m_check->sizePolicy();
    checkPolicy.setRetainSizeWhenHidden(true);
    m_check->setSizePolicy(checkPolicy);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(m_icon);
    // The stretch pushes the check to the trailing edge of the top row.
    top->addStretch(1);
    top->addWidget(m_check);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    column->addLayout(top);
    column->addWidget(m_title);
    column->addWidget(m_rationale);
    // The trailing stretch keeps the texts at the top when the chip is made taller than its
    // content.
    column->addStretch(1);
    // 58 plus the 10-point top and bottom margins.
    setMinimumHeight(58 + 20);
    setTexts(title, rationale);
    connect(this, &OnboardingSelectableButton::selectionChanged, this, &OnboardingGoalChip::restyle);
    restyle();
}

void OnboardingGoalChip::setTexts(const QString &title, const std::optional<QString> &rationale)
{
    // The accessible name follows the title on every call, not only when it changes.
    setAccessibleName(title);
    m_title->setFullText(title);
    // With no rationale the label is hidden and emptied; an empty string still counts as a value
    // and keeps the label shown.
    m_rationale->setVisible(rationale.has_value());
    m_rationale->setFullText(rationale.value_or(QString()));
}

void OnboardingGoalChip::restyle()
{
    const bool selected = isSelected();
    m_icon->setColor(selected ? DSColor::lightAccentText() : DSColor::lightTextSecondary());
    m_title->setColor(selected ? DSColor::lightAccentText() : DSColor::lightTextPrimary());
    m_check->setVisible(selected);
}
