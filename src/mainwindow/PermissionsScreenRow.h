#pragma once

#include "design/DSBox.h"
#include "mainwindow/PermissionsScreenModel.h"

class DSPlainButton;
class QLabel;

// One row of the permissions screen: the symbol on a round tile in the state colour (the accent when granted, amber
// when not), the title over the description, and at the far end either the "Ready" badge or the row's buttons.
// render() takes the row as the model describes it; the buttons report presses, the owner acts on them.
class PermissionsScreenRow : public DSBox
{
    Q_OBJECT

public:
    PermissionsScreenRow(PermissionsScreenModel::RowKind kind, const QString &icon, QWidget *parent = nullptr);

    void render(const PermissionsScreenModel::Row &row, AssistantLanguageOption language);

    // "permissions.row.<kind>"; its buttons are "<that>.primary" and "<that>.secondary", its badge "<that>.ready".
    static QString objectNameFor(PermissionsScreenModel::RowKind kind);

    DSPlainButton *primaryButton() const { return m_primary; }

Q_SIGNALS:
    void actionRequested(PermissionsScreenModel::Action action);

private:
    DSBox *m_tile = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QWidget *m_badge = nullptr;
    QLabel *m_badgeText = nullptr;
    DSPlainButton *m_primary = nullptr;
    DSPlainButton *m_secondary = nullptr;
    PermissionsScreenModel::Action m_primaryAction = PermissionsScreenModel::Action::requestMicrophoneAccess;
    PermissionsScreenModel::Action m_secondaryAction = PermissionsScreenModel::Action::openApplicationsFolder;
};
