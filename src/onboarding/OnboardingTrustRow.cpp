/*
 * Builds one row from an icon tile and a title and detail text column. Because both labels wrap,
 * the row's height follows its width. setTexts only replaces the two labels' text.
 */
#include "onboarding/OnboardingTrustRow.h"

#include "design/DSBox.h"
#include "design/DSColor.h"
#include "design/DSLabel.h"
#include "onboarding/OnboardingSymbolLabel.h"

#include <QBoxLayout>

OnboardingTrustRow::OnboardingTrustRow(const QString &objectName, const QString &iconName, QWidget *parent)
    : QWidget(parent)
    , m_title(
          new DSLabel(objectName + QStringLiteral(".title"), 13, QFont::DemiBold, DSColor::lightTextPrimary(), this))
    , m_detail(
          new DSLabel(objectName + QStringLiteral(".detail"), 11, QFont::Normal, DSColor::lightTextSecondary(), this))
{
    setObjectName(objectName);
    m_title->setWrapping(true);
    m_detail->setWrapping(true);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(m_title);
    lines->addWidget(m_detail);
    // The symbol on its pale rounded tile.
    auto *iconTile = new DSBox({ DSColor::lightSurfacePressed(), Qt::transparent, 0, 8 }, this);
    iconTile->setFixedSize(32, 32);
    auto *iconLayout = new QHBoxLayout(iconTile);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    // The 15-pixel symbol sits in an 18×18 box, centred in the fixed 32×32 tile.
    iconLayout->addWidget(
        new OnboardingSymbolLabel(iconName, DSColor::lightPrimaryButtonBackground(), 15, QSize(18, 18), iconTile), 0,
        Qt::AlignCenter);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    // Top alignment keeps the tile beside the title's first line when the texts wrap. The text
    // column's stretch of 1 takes all the width the tile and spacing leave.
    row->addWidget(iconTile, 0, Qt::AlignTop);
    row->addLayout(lines, 1);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With this policy and the overrides, a parent layout asks heightForWidth, which returns the
    // layout's total height, margins included, for the width offered.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void OnboardingTrustRow::setTexts(const QString &title, const QString &detail)
{
    m_title->setFullText(title);
    m_detail->setFullText(detail);
}

int OnboardingTrustRow::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}
