#pragma once

#include <QPointer>
#include <QWidget>

class AppUpdaterManager;
class CompanionManager;
class DSPlainButton;
class DSSpinner;
class NoticeRow;
class QLabel;

// The settings tab's update row: the updater's status as a sentence (in the warning tone after a failure) over a
// full-width button that starts a check, disabled while the updater allows none.
class UpdateRowView : public QWidget
{
    Q_OBJECT

public:
    UpdateRowView(AppUpdaterManager &updater, CompanionManager &companion, QWidget *parent = nullptr);

    void render();

private:
    QPointer<AppUpdaterManager> m_updater;
    QPointer<CompanionManager> m_companion;
    NoticeRow *m_status = nullptr;
    DSPlainButton *m_button = nullptr;
    DSSpinner *m_spinner = nullptr;
    QWidget *m_icon = nullptr;
    QLabel *m_title = nullptr;
};
