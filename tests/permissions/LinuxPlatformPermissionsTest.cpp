#include "platform/linux/LinuxSystemPermissions.h"
#include "platform/linux/XdgDesktopEntryRegistrar.h"
#include "support/FakeApplicationLauncher.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

TEST(LinuxSystemPermissionsTest, PrivacyPaneStartsTheFirstInstalledSettingsApplicationWithFixedArguments)
{
    LogCapture log;
    FakeApplicationLauncher launcher;
    LinuxSystemPermissions permissions(launcher);
    EXPECT_FALSE(permissions.openPrivacyPane(PrivacyPane::accessibility));
    EXPECT_TRUE(launcher.starts.isEmpty());

    launcher.installed = { QStringLiteral("xfce4-settings-manager"), QStringLiteral("gnome-control-center") };
    EXPECT_TRUE(permissions.openPrivacyPane(PrivacyPane::screenRecording));
    ASSERT_EQ(launcher.starts.size(), 1);
    EXPECT_EQ(launcher.starts[0].program, QStringLiteral("/usr/bin/gnome-control-center"));
    EXPECT_EQ(launcher.starts[0].arguments, QStringList { QStringLiteral("privacy") });

    // One that fails to start gives way to the next.
    launcher.starts.clear();
    launcher.startSucceeds = false;
    EXPECT_FALSE(permissions.openPrivacyPane(PrivacyPane::inputMonitoring));
    EXPECT_EQ(launcher.starts.size(), 2);
    EXPECT_TRUE(permissions.isMicrophoneAuthorized());
}

TEST(LinuxSystemPermissionsTest, TheRunningDesktopsSettingsApplicationComesFirst)
{
    struct Case {
        const char *currentDesktop;
        const char *started;
    };
    const Case cases[] = {
        { "XFCE", "xfce4-settings-manager" },
        { "ubuntu:GNOME", "gnome-control-center" },
        { "X-Cinnamon", "cinnamon-settings" },
        { "kde", "systemsettings" },
        { "Budgie:GNOME", "gnome-control-center" },
        { "Unknown", "gnome-control-center" }, // not installed here: the usual order
        { "", "gnome-control-center" },
    };
    const QByteArray previous = qgetenv("XDG_CURRENT_DESKTOP");
    LogCapture log;
    for (const Case &c : cases) {
        FakeApplicationLauncher launcher;
        launcher.installed = { QStringLiteral("xfce4-settings-manager"), QStringLiteral("gnome-control-center"),
            QStringLiteral("cinnamon-settings"), QStringLiteral("systemsettings") };
        qputenv("XDG_CURRENT_DESKTOP", c.currentDesktop);
        LinuxSystemPermissions permissions(launcher);
        EXPECT_TRUE(permissions.openPrivacyPane(PrivacyPane::accessibility));
        ASSERT_EQ(launcher.starts.size(), 1) << c.currentDesktop;
        EXPECT_EQ(launcher.starts[0].program, QStringLiteral("/usr/bin/") + QLatin1String(c.started))
            << c.currentDesktop;
    }
    qputenv("XDG_CURRENT_DESKTOP", previous);
    EXPECT_EQ(LinuxSystemPermissions::settingsApplications(QStringLiteral("MATE:XFCE")).size(), 6)
        << "every known application once";
}

TEST(XdgDesktopEntryRegistrarTest, ExecLineStartsTheBundleWhateverItsPathHolds)
{
    LogCapture log;
    QTemporaryDir data;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const QString bundle = data.filePath(QStringLiteral("odd \"name\" \\ $HOME `x`/Pemo"));
    QDir().mkpath(bundle + QStringLiteral("/bin"));
    QFile executable(bundle + QStringLiteral("/bin/pemo"));
    ASSERT_TRUE(executable.open(QIODevice::WriteOnly));
    executable.close();
    executable.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    XdgDesktopEntryRegistrar registrar;
    ASSERT_TRUE(registrar.registerApplication(bundle));
    EXPECT_EQ(
        XdgDesktopEntryRegistrar::entryPath(), data.filePath(QStringLiteral("applications/com.tandrel.pemo.desktop")));

    // GIO reads the entry back exactly as a launcher would.
    const QByteArray path = QFile::encodeName(XdgDesktopEntryRegistrar::entryPath());
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(path.constData());
    ASSERT_NE(info, nullptr);
    gint argc = 0;
    gchar **argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), &argc, &argv, nullptr));
    ASSERT_EQ(argc, 1);
    EXPECT_EQ(QString::fromUtf8(argv[0]), bundle + QStringLiteral("/bin/pemo"));
    g_strfreev(argv);
    g_object_unref(info);
    // A literal percent sign is doubled, as launchers expect.
    EXPECT_EQ(
        XdgDesktopEntryRegistrar::quotedExecArgument(QStringLiteral("/a 100%/b")), QStringLiteral("\"/a 100%%/b\""));
    qputenv("XDG_DATA_HOME", previous);
}

TEST(XdgDesktopEntryRegistrarTest, TheSignInCallbackSchemeIsHandedToPemo)
{
    struct Case {
        const char *redirect;
        const char *mimeType; // none when the entry must not claim a scheme
    };
    const Case cases[] = {
        {"pemo://auth-callback", "x-scheme-handler/pemo"},
        {"  Pemo-Auth://callback ", "x-scheme-handler/pemo-auth"},
        {"https://example.com/auth", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        QTemporaryDir directory;
        const QString bundle = directory.filePath(QStringLiteral("Pemo"));
        QDir().mkpath(bundle + QStringLiteral("/share/pemo"));
        QFile plist(bundle + QStringLiteral("/share/pemo/Info.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        plist.write(TestEnvironment::plistXml({{QStringLiteral("SupabaseAuthRedirectURL"), QString::fromUtf8(c.redirect)}}));
        plist.close();
        QDir().mkpath(bundle + QStringLiteral("/bin"));
        QFile executable(bundle + QStringLiteral("/bin/pemo"));
        ASSERT_TRUE(executable.open(QIODevice::WriteOnly));
        executable.close();
        executable.setPermissions(QFile::ReadOwner | QFile::ExeOwner); // TryExec must find it

        const QByteArray entry = XdgDesktopEntryRegistrar::entryText(bundle);
        GKeyFile *keys = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_data(keys, entry.constData(), gsize(entry.size()), G_KEY_FILE_NONE, nullptr));
        GDesktopAppInfo *info = g_desktop_app_info_new_from_keyfile(keys);
        ASSERT_NE(info, nullptr) << c.redirect;
        const char *const *types = g_app_info_get_supported_types(G_APP_INFO(info));
        const QString commandLine = QString::fromUtf8(g_app_info_get_commandline(G_APP_INFO(info)));
        if (c.mimeType) {
            ASSERT_NE(types, nullptr) << c.redirect;
            EXPECT_STREQ(types[0], c.mimeType);
            EXPECT_TRUE(commandLine.endsWith(QStringLiteral(" %u"))) << commandLine.toStdString();
        } else {
            EXPECT_TRUE(types == nullptr || types[0] == nullptr) << c.redirect;
            EXPECT_FALSE(commandLine.contains(QLatin1Char('%'))) << commandLine.toStdString();
        }
        g_object_unref(info);
        g_key_file_free(keys);
    }
}
