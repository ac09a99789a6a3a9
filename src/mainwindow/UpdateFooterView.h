#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class AppUpdaterManager;
class CompanionManager;
class DSBox;
class DSPlainButton;
class DSSpinner;
class QLabel;

// Under the home tab's body: while an update is available, a banner with its version and "Download", which opens
// the version's download page (hidden when the feed names none); otherwise a quiet line with the application's
// version and a link that starts a check, disabled while the updater allows no check.
class UpdateFooterView : public QWidget
{
    Q_OBJECT

public:
    // `openURL` opens the available version's download page in the browser.
    UpdateFooterView(AppUpdaterManager &updater, CompanionManager &companion, std::function<void(const QUrl &)> openURL,
        QWidget *parent = nullptr);

    void render();

private:
    QPointer<AppUpdaterManager> m_updater;
    QPointer<CompanionManager> m_companion;
    std::function<void(const QUrl &)> m_openURL;
    DSBox *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    DSPlainButton *m_update = nullptr;
    QWidget *m_versionLine = nullptr;
    QLabel *m_version = nullptr;
    DSPlainButton *m_link = nullptr;
    DSSpinner *m_linkSpinner = nullptr;
    QLabel *m_linkText = nullptr;
};
