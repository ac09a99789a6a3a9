#pragma once

#include "mainwindow/PermissionsScreenActions.h"
#include "mainwindow/PermissionsScreenModel.h"

#include <QPointer>
#include <QWidget>

#include <map>

class CompanionManager;
class PemoMainWindowView;
class PermissionsScreenRow;

// The permission rows, one under the other, as the companion manager's published flags describe them; shared by
// the home tab's permissions screen and the settings tab's Permissions card. The rows' buttons go to the view's
// services (the desktop's grants, the install location, the guidance panel) and to the companion's on-screen
// content request. Re-renders on the companion's changes.
class PermissionRowsView : public QWidget
{
    Q_OBJECT

public:
    explicit PermissionRowsView(PemoMainWindowView &view, QWidget *parent = nullptr);

    // What the model needs, read from the companion and the user defaults now.
    static PermissionsScreenModel::Inputs inputsOf(const CompanionManager &companion);

    void render();

private:
    QPointer<CompanionManager> m_companion;
    PermissionsScreenActions m_actions;
    std::map<PermissionsScreenModel::RowKind, PermissionsScreenRow *> m_rows;
};
