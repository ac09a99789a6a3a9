/*
 * Bridges the updater's signals into two published properties, whether a check may start now and
 * the outcome of the last check; each setter emits its change signal only when the value really
 * changes. The constructor wires every updater signal before anything runs. start() turns a
 * startup error into a failed status. checkForUpdates() sets the checking status before asking the
 * updater, so a later abort can tell a check the user is waiting for from a background one.
 */
#include "services/AppUpdaterManager.h"

#include "core/Log.h"

AppUpdaterManager::AppUpdaterManager(std::unique_ptr<Updater> updater, QObject *parent)
    : QObject(parent)
    , m_updaterController(std::move(updater))
{
    Updater *controller = m_updaterController.get();
    connect(controller, &Updater::canCheckForUpdatesChanged, this,
        [this, controller] { setCanCheckForUpdates(controller->canCheckForUpdates()); });
    // The flag is mirrored from the start, not only from its first change.
    m_canCheckForUpdates = controller->canCheckForUpdates();

    connect(controller, &Updater::didFindValidUpdate, this, [this](const Updater::UpdateItem &item) {
        // The feed's display version is preferred; when it is blank after trimming, the plain
        // version string is used, so display "" and version " 2.1 " show "2.1".
        QString version = item.displayVersionString.trimmed();
        if (version.isEmpty()) {
            version = item.versionString.trimmed();
        }
        setUpdateCheckStatus(UpdateCheckStatus::updateAvailable(version, item.downloadPage));
    });
    connect(controller, &Updater::didNotFindUpdate, this,
        [this] { setUpdateCheckStatus(UpdateCheckStatus::noUpdateAvailable()); });
    connect(controller, &Updater::failedToDownloadUpdate, this,
        [this](const Updater::UpdateItem &, const QString &description) {
            setUpdateCheckStatus(UpdateCheckStatus::failed(description));
        });
    // Background checks abort quietly; only a check the user is waiting for reports its failure.
    connect(controller, &Updater::didAbortWithError, this, [this](const QString &description) {
        if (m_updateCheckStatus.kind() == UpdateCheckStatus::Kind::checking) {
            setUpdateCheckStatus(UpdateCheckStatus::failed(description));
        }
    });
}

AppUpdaterManager::~AppUpdaterManager() = default;

void AppUpdaterManager::start()
{
    // start() returns an error text only when it fails; the status then shows that text as failed,
    // and the warning is also logged.
    if (const std::optional<QString> error = m_updaterController->start()) {
        setUpdateCheckStatus(UpdateCheckStatus::failed(*error));
        Log::warning(QStringLiteral("⚠️ Pemo: Failed to start the updater: %1").arg(*error));
    }
}

void AppUpdaterManager::checkForUpdates()
{
    // While the updater cannot check, the status is left as it was, so no check ever shows as
    // running without the updater being asked.
    if (!m_canCheckForUpdates) {
        return;
    }
    setUpdateCheckStatus(UpdateCheckStatus::checking());
    m_updaterController->checkForUpdates();
}

void AppUpdaterManager::setCanCheckForUpdates(bool value)
{
    if (m_canCheckForUpdates != value) {
        m_canCheckForUpdates = value;
        Q_EMIT canCheckForUpdatesChanged();
    }
}

void AppUpdaterManager::setUpdateCheckStatus(const UpdateCheckStatus &status)
{
    // The generated equality compares kind, text and page, so an outcome identical to the current
    // one does not emit updateCheckStatusChanged again.
    if (!(m_updateCheckStatus == status)) {
        m_updateCheckStatus = status;
        Q_EMIT updateCheckStatusChanged();
    }
}
