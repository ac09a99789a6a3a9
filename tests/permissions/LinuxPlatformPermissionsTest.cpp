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
