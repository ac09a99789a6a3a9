#pragma once

#include <QString>
#include <QUuid>

// One tile of the research grid: what Pemo has found out (or is still working out) about one side of the setup.
// Tiles are told apart by `id`, a new one every time a list is built.
struct OnboardingSignalTileData {
    QUuid id;
    QString iconName; // a symbol name of the icon table
    QString label;
    QString value;
    bool isLoading = false;
};
