#pragma once

#include "platform/Updater.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

// The application's view of the software updater: whether a check may be started now and the outcome of the last
// check, published for the main window. Owns the updater and starts it once, at launch.
class AppUpdaterManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    class UpdateCheckStatus
    {
    public:
        enum class Kind { idle, checking, updateAvailable, noUpdateAvailable, failed };

        static UpdateCheckStatus idle() { return UpdateCheckStatus(Kind::idle); }
        static UpdateCheckStatus checking() { return UpdateCheckStatus(Kind::checking); }
        static UpdateCheckStatus updateAvailable(const QString &displayVersionString, const QUrl &downloadPage = {})
        {
            UpdateCheckStatus status(Kind::updateAvailable, displayVersionString);
            status.m_downloadPage = downloadPage;
            return status;
        }
        static UpdateCheckStatus noUpdateAvailable() { return UpdateCheckStatus(Kind::noUpdateAvailable); }
        static UpdateCheckStatus failed(const QString &errorDescription)
        {
            return UpdateCheckStatus(Kind::failed, errorDescription);
        }

        Kind kind() const { return m_kind; }
        // The payload: the version for updateAvailable, the description for failed, empty otherwise.
        QString displayVersionString() const { return m_kind == Kind::updateAvailable ? m_text : QString(); }
        QString errorDescription() const { return m_kind == Kind::failed ? m_text : QString(); }
        // Where the available version is downloaded; empty when the feed names no page.
        QUrl downloadPage() const { return m_downloadPage; }

        bool operator==(const UpdateCheckStatus &other) const = default;

    private:
        explicit UpdateCheckStatus(Kind kind, QString text = QString())
            : m_kind(kind)
            , m_text(std::move(text))
        {
        }

        Kind m_kind;
        QString m_text;
        QUrl m_downloadPage;
    };

    explicit AppUpdaterManager(std::unique_ptr<Updater> updater, QObject *parent = nullptr);
    ~AppUpdaterManager() override;

    // Called once, at launch.
    void start();

    // A check the user asked for: only while a check may be started, the status becomes `checking` and the updater
    // checks; the outcome arrives through the updater's signals.
    void checkForUpdates();

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    UpdateCheckStatus updateCheckStatus() const { return m_updateCheckStatus; }
    Updater *updaterController() const { return m_updaterController.get(); }

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void updateCheckStatusChanged();

private:
    void setCanCheckForUpdates(bool value);
    void setUpdateCheckStatus(const UpdateCheckStatus &status);

    bool m_canCheckForUpdates = false;
    UpdateCheckStatus m_updateCheckStatus = UpdateCheckStatus::idle();
    std::unique_ptr<Updater> m_updaterController;
};
