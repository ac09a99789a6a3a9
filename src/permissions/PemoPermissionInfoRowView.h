#pragma once

#include "permissions/PemoPermissionRowView.h"

// The application row for Input Monitoring: the user switches the listed entry on, so it is not dragged.
class PemoPermissionInfoRowView final : public PemoPermissionRowView
{
    Q_OBJECT

public:
    explicit PemoPermissionInfoRowView(PemoPermissionHostApp hostApp, QWidget *parent = nullptr);
};
