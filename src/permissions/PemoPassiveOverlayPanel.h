#pragma once

#include <QWidget>

// A floating, frameless panel that stays above other windows and never takes the keyboard focus or activates
// the application, so the settings application stays active while the user works in it.
class PemoPassiveOverlayPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit PemoPassiveOverlayPanel(QWidget *parent = nullptr);
};
