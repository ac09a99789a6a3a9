#pragma once

#include "onboarding/OnboardingSignalTileData.h"

#include <QList>
#include <QWidget>

class OnboardingAdaptiveGridLayout;

// The research findings as tiles in columns of 140 to 200 that follow the width.
class OnboardingSignalGrid : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingSignalGrid(QWidget *parent = nullptr);

    // Rebuilds the tiles only when what they show changed (ids aside).
    void setTiles(const QList<OnboardingSignalTileData> &tiles);
    OnboardingAdaptiveGridLayout *gridLayout() const { return m_layout; }

private:
    OnboardingAdaptiveGridLayout *m_layout;
    QList<OnboardingSignalTileData> m_tiles;
};
