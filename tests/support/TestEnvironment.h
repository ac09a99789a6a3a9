#pragma once

#include "core/BundleInfo.h"
#include "core/UserDefaults.h"

#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <memory>

// A private world for one test: empty user defaults in a temporary file installed as the standard ones, and
// optionally a bundle whose Info.plist holds the given values. Everything is put back on destruction.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

    UserDefaults &defaults() { return *m_defaults; }

    // Installs a bundle whose Info.plist is `info` (strings, numbers, Booleans, lists and maps).
    void setInfoPlist(const QVariantMap &info);
    // Installs a bundle whose Info.plist has exactly this text.
    void setInfoPlistText(const QByteArray &xml);

    QString directory() const { return m_directory.path(); }

    static QByteArray plistXml(const QVariantMap &info);
    // `info` with the sign-in service at `authUrl` and the backend (and its update feed) at `backendUrl`, as an
    // installed bundle that talks to the loopback fakes has it.
    static QVariantMap pointedAtFakes(QVariantMap info, const QUrl &authUrl, const QUrl &backendUrl);

private:
    QTemporaryDir m_directory;
    std::shared_ptr<UserDefaults> m_defaults;
    std::shared_ptr<UserDefaults> m_previousDefaults;
    std::shared_ptr<const BundleInfo> m_previousBundle;
    int m_bundleCount = 0;
};
