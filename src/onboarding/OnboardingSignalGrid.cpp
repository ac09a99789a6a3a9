/*
 * Shows a list of tile data as OnboardingSignalTile widgets in an adaptive grid layout. When the
 * shown content changes, every tile widget is recreated; otherwise they are left alone.
 */
#include "onboarding/OnboardingSignalGrid.h"

#include "onboarding/OnboardingAdaptiveGridLayout.h"
#include "onboarding/OnboardingSignalTile.h"

namespace {

// Compares icon, label, value and loading flag pairwise and leaves ids out, so a list rebuilt with
// fresh ids but the same content counts as equal.
bool sameContent(const QList<OnboardingSignalTileData> &a, const QList<OnboardingSignalTileData> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].iconName != b[i].iconName || a[i].label != b[i].label || a[i].value != b[i].value
            || a[i].isLoading != b[i].isLoading) {
            return false;
        }
    }
    return true;
}

} // namespace

OnboardingSignalGrid::OnboardingSignalGrid(QWidget *parent)
    : QWidget(parent)
    , m_layout(new OnboardingAdaptiveGridLayout(140, 200, 8, 8, this))
{
    setObjectName(QStringLiteral("onboarding.signalGrid"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height for width is turned on so the grid's height can depend on the width it is given.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void OnboardingSignalGrid::setTiles(const QList<OnboardingSignalTileData> &tiles)
{
    // With no tiles yet the list is always rebuilt, even when the new list is empty too.
    if (!m_tiles.isEmpty() && sameContent(m_tiles, tiles)) {
        return;
    }
    m_tiles = tiles;
    // takeAt(0) returns null once the layout is empty, which ends the loop; each tile widget is
    // deleted along with its layout item.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const OnboardingSignalTileData &tile : tiles) {
        m_layout->addWidget(new OnboardingSignalTile(tile, this));
    }
}
