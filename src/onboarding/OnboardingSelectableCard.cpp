/*
 * Builds a selectable card row: a symbol, then a title and an optional wrapping subtitle stacked
 * beside it, then an optional trailing check symbol. The texts go through setTexts, which also
 * keeps the accessible name and description in step with them. restyle recolours the symbol, title
 * and check from the button's selection state; it runs once at construction and again on every
 * selectionChanged signal.
 */
#include "onboarding/OnboardingSelectableCard.h"

#include "design/DSColor.h"
#include "design/DSLabel.h"
#include "onboarding/OnboardingSymbolLabel.h"

#include <QBoxLayout>

OnboardingSelectableCard::OnboardingSelectableCard(const QString &objectName, const QString &iconName,
    const QString &title, const std::optional<QString> &subtitle, bool showsCheck, Scheduler &scheduler,
    QWidget *parent)
    : OnboardingSelectableButton(12, scheduler, parent)
    , m_icon(new OnboardingSymbolLabel(iconName, DSColor::lightTextSecondary(), 16, QSize(20, 20), this))
    , m_title(
          new DSLabel(objectName + QStringLiteral(".title"), 13, QFont::DemiBold, DSColor::lightTextPrimary(), this))
    , m_subtitle(
          new DSLabel(objectName + QStringLiteral(".subtitle"), 11, QFont::Normal, DSColor::lightTextSecondary(), this))
{
    setObjectName(objectName);
    m_title->setMinimumScale(0.9);
    m_subtitle->setWrapping(true);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(m_title);
    lines->addWidget(m_subtitle);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(m_icon);
    row->addLayout(lines, 1);
    // Without showsCheck, m_check stays null, and restyle tests it before touching it.
    if (showsCheck) {
        m_check
            = new OnboardingSymbolLabel(QStringLiteral("circle"), DSColor::lightTextMuted(), 15, QSize(18, 18), this);
        row->addWidget(m_check);
    }
    setTexts(title, subtitle);
    connect(this, &OnboardingSelectableButton::selectionChanged, this, &OnboardingSelectableCard::restyle);
    // Styles the initial state; later selection changes arrive through the connection above.
    restyle();
}

void OnboardingSelectableCard::setTexts(const QString &title, const std::optional<QString> &subtitle)
{
    setAccessibleName(title);
    setAccessibleDescription(subtitle.value_or(QString()));
    m_title->setFullText(title);
    // A present but empty subtitle still counts as present: the label stays visible with no text,
    // while std::nullopt hides it.
    m_subtitle->setVisible(subtitle.has_value());
    m_subtitle->setFullText(subtitle.value_or(QString()));
}

void OnboardingSelectableCard::restyle()
{
    const bool selected = isSelected();
    m_icon->setColor(selected ? DSColor::lightAccentText() : DSColor::lightTextSecondary());
    m_title->setColor(selected ? DSColor::lightAccentText() : DSColor::lightTextPrimary());
    if (m_check) {
        m_check->setSymbol(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
        m_check->setColor(selected ? DSColor::lightAccentText() : DSColor::lightTextMuted());
    }
}
