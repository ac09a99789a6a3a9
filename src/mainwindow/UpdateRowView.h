#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class AppUpdaterManager;
class CompanionManager;
class DSPlainButton;
class DSSpinner;
class NoticeRow;
class QLabel;

// The settings tab's update row: the updater's status as a sentence (in the warning tone after a failure) over a
// full-width button that starts a check, disabled while the updater allows none, or, while a newer version is
// available, opens its download page (hidden when there is none).
class UpdateRowView : public QWidget
{
    Q_OBJECT

public:
    // `openURL` opens the available version's download page in the browser.
    UpdateRowView(AppUpdaterManager &updater, CompanionManager &companion, std::function<void(const QUrl &)> openURL,
        QWidget *parent = nullptr);

    void render();

private:
    QPointer<AppUpdaterManager> m_updater;
    QPointer<CompanionManager> m_companion;
    std::function<void(const QUrl &)> m_openURL;
    NoticeRow *m_status = nullptr;
    DSPlainButton *m_button = nullptr;
    DSSpinner *m_spinner = nullptr;
    QWidget *m_icon = nullptr;
    QLabel *m_title = nullptr;
};
