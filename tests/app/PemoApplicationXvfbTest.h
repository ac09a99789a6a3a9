// The real pemo executable, installed into ~/Applications/Pemo of the suite's temporary home and driven from
// outside as a user would: its windows are found through the X server (xwininfo), clicks come from xdotool,
// later launches are separate processes, questions are spoken into the sound server's virtual microphone, and the end
// is a SIGTERM. Accounts and the backend are loopback fakes.

#pragma once

#include "account/AuthClientFactory.h"
#include "account/HostedAuthClient.h"
#include "account/PKCE.h"
#include "core/UserDefaults.h"
#include "support/FakeBackendServer.h"
#include "support/FakeHostedAuthServer.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDesktop.h"
#include "support/xvfb/InstalledPemo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <optional>

// Pemo's windows as the X server has them, read from outside with xwininfo, and clicks made with xdotool.
namespace PemoOnScreen {

// A program's standard output after it ends (or after ten seconds).
QString run(const QString &program, const QStringList &arguments);
void clickAt(QPoint point);

struct XWindow {
    QString id;
    QString name;
    QString wmClass; // as xwininfo prints it: "instance" "class"
    QRect frame; // absolute
    bool isPemo = false;
};
struct TreeEntry {
    int depth;
    XWindow window;
};

QList<TreeEntry> windowTree();
bool isViewable(const QString &id);
// Pemo's window inside the tray's window tree: its icon, embedded.
std::optional<XWindow> trayIcon();
// Pemo's viewable top-level window of the given size (width only when the height is 0).
std::optional<XWindow> topLevelWindow(QSize size);

} // namespace PemoOnScreen

class PemoApplicationXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = XvfbDesktop::missing({ "xdotool", "xwininfo" }); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            GTEST_SKIP() << "needs a system tray (run under scripts/xvfb-suite)";
        }
        // The test installs into ~/Applications: only ever into a throw-away home.
        home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || !QDir::cleanPath(home).startsWith(QDir::tempPath() + u'/')) {
            GTEST_SKIP() << "installs into ~/Applications: run under scripts/xvfb-suite (temporary HOME)";
        }
        if (!QFileInfo(QStringLiteral(PEMO_BUNDLE_DIR "/bin/pemo")).isExecutable()) {
            GTEST_SKIP() << "the pemo bundle is not built";
        }
        ASSERT_TRUE(auth.start());
        ASSERT_TRUE(backend.start());
        installBundle();
        ASSERT_FALSE(HasFatalFailure());

        environment = InstalledPemo::environment(scratch.path());
    }

    void TearDown() override
    {
        if (!installed.isEmpty()) {
            QDir(installed).removeRecursively();
        }
        if (!defaultsPath.isEmpty()) {
            QFile::remove(defaultsPath);
        }
    }

    // ~/Applications/Pemo installed the way the README's run command does it (`cmake --install`), then given an
    // Info.plist that points at the fakes.
    void installBundle()
    {
        installed = bundleFolder.isEmpty() ? home + QStringLiteral("/Applications/Pemo") : bundleFolder;
        QVariantMap info = TestEnvironment::pointedAtFakes({}, auth.baseUrl(), backend.baseUrl());
        info.insert(infoOverrides);
        InstalledPemo::install(installed, info, &executable);
    }

    // A returning user (onboarding done, screen content allowed) halfway through a browser sign-in: the verifier
    // waits in the settings for the code that the callback brings. Returns that code.
    QString prepareReturningUserSigningIn()
    {
        const QString email = QStringLiteral("ada@example.test");
        auth.addUser(email, QStringLiteral("correct horse"));
        const QString verifier = PKCE::generateCodeVerifier();
        UserDefaults defaults = applicationDefaults();
        defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setBoolean(QStringLiteral("hasScreenContentPermission"), true);
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        defaults.setData(
            verifierKey(), HostedAuthClient::codeVerifierRecord(verifier, QDateTime::currentDateTimeUtc()));
        defaults.sync();
        return auth.issueAuthCode(email, PKCE::codeChallenge(verifier));
    }

    static QString verifierKey()
    {
        return QString::fromLatin1(AuthClientFactory::keychainServiceIdentifier) + u'.'
            + HostedAuthClient::codeVerifierStorageKey(QString::fromLatin1(AuthClientFactory::sessionStorageKey),
                HostedAuthClient::CodeVerifierPurpose::browserSignIn);
    }

    int codeExchanges() const { return auth.tokenRequestCount(QStringLiteral("pkce")); }

    static void clickShown(qint64 pid, const QString &name) { InstalledPemo::clickShown(pid, name); }

    // The user's settings file as the application reads it (the test process itself uses Qt's test paths).
    UserDefaults applicationDefaults()
    {
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty()) {
            config = home + QStringLiteral("/.config");
        }
        defaultsPath = config + QStringLiteral("/tandrel/Pemo.conf");
        return UserDefaults(defaultsPath);
    }

    // Set before SetUp: Info.plist entries of the installed bundle beyond those pointing at the fakes, and where
    // the bundle goes instead of ~/Applications/Pemo.
    QVariantMap infoOverrides;
    QString bundleFolder;
    QString home;
    QString installed;
    QString executable;
    QString defaultsPath;
    QTemporaryDir scratch;
    QProcessEnvironment environment;
    FakeHostedAuthServer auth;
    FakeBackendServer backend;
};
