/*
 * Builds one finding tile as a bordered box: a header row of symbol and upper-cased label, over
 * either the wrapping value or a placeholder bar, as the loading flag decides. Its height follows
 * its width through the layout and never goes below a fixed minimum.
 */
#include "onboarding/OnboardingSignalTile.h"

#include "design/DSBox.h"
#include "design/DSColor.h"
#include "design/DSLabel.h"
#include "onboarding/OnboardingSymbolLabel.h"

#include <QBoxLayout>

OnboardingSignalTile::OnboardingSignalTile(const OnboardingSignalTileData &tile, QWidget *parent)
    : DSBox({ DSColor::lightSurface(), DSColor::lightBorder(), 1, 9.5 }, parent)
    , m_icon(new OnboardingSymbolLabel(tile.iconName, DSColor::lightAccentText(), 13, QSize(16, 16), this))
    , m_label(new DSLabel(
          QStringLiteral("onboarding.signalTile.label"), 10, QFont::DemiBold, DSColor::lightTextMuted(), this))
    , m_value(new DSLabel(
          QStringLiteral("onboarding.signalTile.value"), 12, QFont::Normal, DSColor::lightTextPrimary(), this))
    , m_placeholder(new DSBox({ DSColor::lightSurfacePressed(), Qt::transparent, 0, 4 }, this))
{
    setObjectName(QStringLiteral("onboarding.signalTile"));
    m_label->setFullText(tile.label.toUpper());
    m_value->setWrapping(true, 3);
    m_value->setFullText(tile.value);
    // The value and the placeholder are shown by opposite tests of isLoading, so exactly one of
    // them is visible.
    m_value->setVisible(!tile.isLoading);
    // The grey bar standing in for a value not known yet.
    m_placeholder->setFixedHeight(12);
    m_placeholder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_placeholder->setVisible(tile.isLoading);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(m_icon);
    header->addWidget(m_label, 1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    column->addLayout(header);
    column->addWidget(m_value);
    column->addWidget(m_placeholder);
    // The stretch takes any extra height below the text when the tile is given more than it needs.
    column->addStretch(1);
    setMinimumHeight(52 + 20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int OnboardingSignalTile::heightForWidth(int width) const
{
    // Uses the layout's height for this width, which grows when the value wraps onto more lines at
    // a narrow width, but never falls below the minimum height set in the constructor.
    return std::max(minimumHeight(), layout()->totalHeightForWidth(width));
}

QSize OnboardingSignalTile::sizeHint() const
{
    // 160 lies within the grid's 140 to 200 column range; the height is whatever that width needs.
    return { 160, heightForWidth(160) };
}
