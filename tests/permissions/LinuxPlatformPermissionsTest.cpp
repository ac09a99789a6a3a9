/*
 * Checks the Linux side: LinuxSystemPermissions opening a desktop settings program, and
 * XdgDesktopEntryRegistrar writing the application's .desktop entry and the mimeapps.list
 * associations for its sign-in callback scheme. Launching goes through FakeApplicationLauncher,
 * which answers which programs are installed and records each start. The registrar writes real
 * files under XDG folders redirected into temporary directories, and the results are read back
 * with GIO as a desktop would read them. Each test puts back the environment variables it changes.
 */
#include "platform/linux/LinuxSystemPermissions.h"
#include "platform/linux/XdgDesktopEntryRegistrar.h"
#include "support/FakeApplicationLauncher.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(LinuxSystemPermissionsTest, PrivacyPaneStartsTheFirstInstalledSettingsApplicationWithFixedArguments)
{
    LogCapture log;
    FakeApplicationLauncher launcher;
    LinuxSystemPermissions permissions(launcher);
    // With no settings program installed the call fails and nothing is started.
    EXPECT_FALSE(permissions.openPrivacyPane(PrivacyPane::accessibility));
    EXPECT_TRUE(launcher.starts.isEmpty());

    launcher.installed = { QStringLiteral("xfce4-settings-manager"), QStringLiteral("gnome-control-center") };
    EXPECT_TRUE(permissions.openPrivacyPane(PrivacyPane::screenRecording));
    ASSERT_EQ(launcher.starts.size(), 1);
    // The program is started by its full path under /usr/bin, with one fixed argument for the
    // privacy pane.
    EXPECT_EQ(launcher.starts[0].program, QStringLiteral("/usr/bin/gnome-control-center"));
    EXPECT_EQ(launcher.starts[0].arguments, QStringList { QStringLiteral("privacy") });

    // One that fails to start gives way to the next.
    launcher.starts.clear();
    // Every start fails, so each installed program is tried in turn, two here, and the call
    // reports failure.
    launcher.startSucceeds = false;
    EXPECT_FALSE(permissions.openPrivacyPane(PrivacyPane::inputMonitoring));
    EXPECT_EQ(launcher.starts.size(), 2);
    // Microphone access is reported as authorized on Linux.
    EXPECT_TRUE(permissions.isMicrophoneAuthorized());
}

// The first desktop named in XDG_CURRENT_DESKTOP that has a known settings program decides which
// program starts; names are matched without regard to case, and an unknown or empty value keeps
// the usual order.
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
        // Built after the variable is set, so the desktop each case names is the one it sees.
        LinuxSystemPermissions permissions(launcher);
        EXPECT_TRUE(permissions.openPrivacyPane(PrivacyPane::accessibility));
        ASSERT_EQ(launcher.starts.size(), 1) << c.currentDesktop;
        EXPECT_EQ(launcher.starts[0].program, QStringLiteral("/usr/bin/") + QLatin1String(c.started))
            << c.currentDesktop;
    }
    qputenv("XDG_CURRENT_DESKTOP", previous);
    // For a value naming two desktops the list still holds six entries, which the message says is
    // every known program once.
    EXPECT_EQ(LinuxSystemPermissions::settingsApplications(QStringLiteral("MATE:XFCE")).size(), 6)
        << "every known application once";
}

namespace {

// A bundle at `bundle` with an executable bin/pemo (TryExec must find it) and, when given, an Info.plist naming the
// sign-in callback address.
bool makeBundle(const QString &bundle, const std::optional<QString> &redirect = std::nullopt)
{
    // The Info.plist is written only when a redirect is given, so a bundle without one has no
    // callback address at all.
    if (redirect) {
        QDir().mkpath(bundle + QStringLiteral("/share/pemo"));
        QFile plist(bundle + QStringLiteral("/share/pemo/Info.plist"));
        if (!plist.open(QIODevice::WriteOnly)) {
            return false;
        }
        plist.write(TestEnvironment::plistXml({ { QStringLiteral("SupabaseAuthRedirectURL"), *redirect } }));
    }
    QDir().mkpath(bundle + QStringLiteral("/bin"));
    QFile executable(bundle + QStringLiteral("/bin/pemo"));
    if (!executable.open(QIODevice::WriteOnly)) {
        return false;
    }
    executable.close();
    // Owner read and execute are enough for the entry's TryExec check to find the program.
    return executable.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
}

} // namespace

TEST(XdgDesktopEntryRegistrarTest, ExecLineStartsTheBundleWhateverItsPathHolds)
{
    LogCapture log;
    QTemporaryDir data;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    // The path holds quotes, a backslash, a variable reference and backticks, all of which must
    // reach the program unchanged.
    const QString bundle = data.filePath(QStringLiteral("odd \"name\" \\ $HOME `x`/Pemo"));
    ASSERT_TRUE(makeBundle(bundle));
    XdgDesktopEntryRegistrar registrar;
    ASSERT_TRUE(registrar.registerApplication(bundle));
    // The entry lives in the applications folder under XDG_DATA_HOME.
    EXPECT_EQ(
        XdgDesktopEntryRegistrar::entryPath(), data.filePath(QStringLiteral("applications/com.tandrel.pemo.desktop")));

    // GIO reads the entry back exactly as a launcher would.
    const QByteArray path = QFile::encodeName(XdgDesktopEntryRegistrar::entryPath());
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(path.constData());
    ASSERT_NE(info, nullptr);
    gint argc = 0;
    gchar **argv = nullptr;
    // Splitting the Exec line with shell rules yields exactly one argument equal to the
    // executable's path, so the quoting kept it whole.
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

// A custom scheme in the redirect is trimmed and lowercased into an x-scheme-handler type, and the
// Exec line ends in " %u" so the URL is passed on; a web address or an empty redirect claims no
// type and leaves no field code in the command.
TEST(XdgDesktopEntryRegistrarTest, TheSignInCallbackSchemeIsHandedToPemo)
{
    struct Case {
        const char *redirect;
        const char *mimeType; // none when the entry must not claim a scheme
    };
    const Case cases[] = {
        { "pemo://auth-callback", "x-scheme-handler/pemo" },
        { "  Pemo-Auth://callback ", "x-scheme-handler/pemo-auth" },
        { "https://example.com/auth", nullptr },
        { "", nullptr },
    };
    for (const Case &c : cases) {
        QTemporaryDir directory;
        const QString bundle = directory.filePath(QStringLiteral("Pemo"));
        ASSERT_TRUE(makeBundle(bundle, QString::fromUtf8(c.redirect)));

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

// mimeAppsWithHandler only transforms text: it adds our entry under Default Applications and Added
// Associations, creating missing sections at the end and keeping comments and other sections as
// written.
TEST(XdgDesktopEntryRegistrarTest, TheCallbackSchemesHandlerIsNamedWhereTheDesktopLooksForIt)
{
    struct Case {
        const char *name;
        const char *before;
        const char *after;
    };
    const Case cases[] = {
        { "no file yet", "",
            "[Default Applications]\nx-scheme-handler/pemo=com.tandrel.pemo.desktop;\n\n"
            "[Added Associations]\nx-scheme-handler/pemo=com.tandrel.pemo.desktop;\n" },
        { "other handlers and comments stay",
            "# mine\n[Default Applications]\ntext/html=firefox.desktop\n\n[Removed "
            "Associations]\nimage/png=gimp.desktop;\n",
            "# mine\n[Default "
            "Applications]\ntext/html=firefox.desktop\nx-scheme-handler/pemo=com.tandrel.pemo.desktop;\n\n"
            "[Removed Associations]\nimage/png=gimp.desktop;\n\n"
            "[Added Associations]\nx-scheme-handler/pemo=com.tandrel.pemo.desktop;\n" },
        { "a default the user chose stays; ours joins the associations",
            "[Added Associations]\nx-scheme-handler/pemo = other.desktop;\n[Default Applications]\n"
            "x-scheme-handler/pemo=other.desktop\n",
            "[Added Associations]\nx-scheme-handler/pemo=com.tandrel.pemo.desktop;other.desktop;\n"
            "[Default Applications]\nx-scheme-handler/pemo=other.desktop\n" },
        { "already registered: nothing changes",
            "[Default Applications]\nx-scheme-handler/pemo=com.tandrel.pemo.desktop;\n[Added Associations]\n"
            "x-scheme-handler/pemo=a.desktop;com.tandrel.pemo.desktop;\n",
            "[Default Applications]\nx-scheme-handler/pemo=com.tandrel.pemo.desktop;\n[Added Associations]\n"
            "x-scheme-handler/pemo=a.desktop;com.tandrel.pemo.desktop;\n" },
        { "the user removed the association: it is not given back",
            "[Removed Associations]\nx-scheme-handler/pemo=com.tandrel.pemo.desktop;\n",
            "[Removed Associations]\nx-scheme-handler/pemo=com.tandrel.pemo.desktop;\n" },
        { "already registered, without a final line break: nothing changes",
            "[Default Applications]\nx-scheme-handler/pemo=com.tandrel.pemo.desktop\r\n[Added Associations]\n"
            "x-scheme-handler/pemo=com.tandrel.pemo.desktop;",
            "[Default Applications]\nx-scheme-handler/pemo=com.tandrel.pemo.desktop\r\n[Added Associations]\n"
            "x-scheme-handler/pemo=com.tandrel.pemo.desktop;" },
        { "a handler of a longer scheme is another key",
            "[Default Applications]\nx-scheme-handler/pemo-auth=x.desktop\n",
            "[Default Applications]\nx-scheme-handler/pemo-auth=x.desktop\n"
            "x-scheme-handler/pemo=com.tandrel.pemo.desktop;\n\n"
            "[Added Associations]\nx-scheme-handler/pemo=com.tandrel.pemo.desktop;\n" },
    };
    // A key for "pemo-auth" is not mistaken for "pemo".
    for (const Case &c : cases) {
        EXPECT_EQ(XdgDesktopEntryRegistrar::mimeAppsWithHandler(c.before, QStringLiteral("pemo")), QByteArray(c.after))
            << c.name;
    }

    // Registering a bundle makes the desktop (GIO, as the browsers ask it) hand the scheme's URLs to its entry.
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()) {
        GTEST_SKIP() << "needs gio";
    }
    LogCapture log;
    QTemporaryDir home;
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    const QString bundle = home.filePath(QStringLiteral("Pemo"));
    ASSERT_TRUE(makeBundle(bundle, QStringLiteral("pemo://auth-callback")));
    XdgDesktopEntryRegistrar registrar;
    EXPECT_TRUE(registrar.registerApplication(bundle));
    // A second registration on the same files still reports success.
    EXPECT_TRUE(registrar.registerApplication(bundle)) << "a second registration changes nothing";

    QProcess gio;
    gio.start(QStringLiteral("gio"), { QStringLiteral("mime"), QStringLiteral("x-scheme-handler/pemo") });
    ASSERT_TRUE(gio.waitForFinished(10000));
    // "Default application for "x-scheme-handler/pemo": com.tandrel.pemo.desktop", quoted as the locale quotes.
    const QString answer = QString::fromUtf8(gio.readAllStandardOutput());
    // Only the end of the first line is compared, because the quotes around the type follow the
    // locale.
    EXPECT_TRUE(answer.section(u'\n', 0, 0).endsWith(QStringLiteral(": com.tandrel.pemo.desktop")))
        << answer.toStdString();
    QFile mimeApps(XdgDesktopEntryRegistrar::mimeAppsPath());
    ASSERT_TRUE(mimeApps.open(QIODevice::ReadOnly));
    // Registering with no mimeapps.list yet writes exactly what the transform makes from empty
    // text.
    EXPECT_EQ(mimeApps.readAll(), XdgDesktopEntryRegistrar::mimeAppsWithHandler({}, QStringLiteral("pemo")));
    qputenv("XDG_DATA_HOME", previousData);
    qputenv("XDG_CONFIG_HOME", previousConfig);
}

namespace {

// A private desktop for one test: the user's data and config folders and the system's data folders.
class PrivateDesktop
{
public:
    // XDG_DATA_DIRS is redirected too, so the only system-wide application a test sees is one it
    // writes itself.
    PrivateDesktop()
    {
        for (const char *name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS" }) {
            m_previous.append({ name, qgetenv(name) });
        }
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(path(QStringLiteral("system"))));
    }
    ~PrivateDesktop()
    {
        for (const auto &[name, value] : m_previous) {
            qputenv(name, value);
        }
    }
    QString path(const QString &name) const { return m_home.filePath(name); }

    static bool write(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // Succeeds only if the whole text was written.
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        // A missing file reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_home;
    QList<std::pair<const char *, QByteArray>> m_previous;
};

// The file's identity on disk: a file replaced by a new one (as an atomic write does) gets another.
QString identity(const QString &path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0
        ? QStringLiteral("%1:%2").arg(info.st_ino).arg(info.st_mtim.tv_nsec)
        : QString();
}

} // namespace

// Repeating registration and the scheme check leaves both files with the same identity, so a file
// whose text would not change is not rewritten.
TEST(XdgDesktopEntryRegistrarTest, FilesAreRewrittenOnlyWhenTheirTextChanges)
{
    LogCapture log;
    PrivateDesktop desktop;
    const QString bundle = desktop.path(QStringLiteral("Pemo"));
    ASSERT_TRUE(makeBundle(bundle, QStringLiteral("pemo://auth-callback")));
    XdgDesktopEntryRegistrar registrar;
    ASSERT_TRUE(registrar.registerApplication(bundle));
    const QString entryBefore = identity(XdgDesktopEntryRegistrar::entryPath());
    const QString mimeAppsBefore = identity(XdgDesktopEntryRegistrar::mimeAppsPath());
    ASSERT_FALSE(entryBefore.isEmpty());
    ASSERT_TRUE(registrar.registerApplication(bundle));
    ASSERT_TRUE(registrar.ensureCallbackSchemeHandler(bundle));
    EXPECT_EQ(identity(XdgDesktopEntryRegistrar::entryPath()), entryBefore);
    EXPECT_EQ(identity(XdgDesktopEntryRegistrar::mimeAppsPath()), mimeAppsBefore);

    // An association the user removed stays removed, and the file is left as the user wrote it.
    const QByteArray removed = "[Removed Associations]\nx-scheme-handler/pemo=com.tandrel.pemo.desktop;\n";
    // Written directly, as a user would, and its identity is kept to see whether the registrar
    // touches it.
    ASSERT_TRUE(PrivateDesktop::write(XdgDesktopEntryRegistrar::mimeAppsPath(), removed));
    const QString userFile = identity(XdgDesktopEntryRegistrar::mimeAppsPath());
    // The entry is still written and the call succeeds, while mimeapps.list keeps both its text
    // and its identity.
    EXPECT_TRUE(registrar.registerApplication(bundle)) << "the entry itself is written";
    EXPECT_EQ(PrivateDesktop::read(XdgDesktopEntryRegistrar::mimeAppsPath()), removed);
    EXPECT_EQ(identity(XdgDesktopEntryRegistrar::mimeAppsPath()), userFile);
}

// ensureCallbackSchemeHandler keeps a handler that works, whether our entry starting another
// existing copy or a program the user chose, and replaces one whose bundle or program is gone; it
// reports false when another program or a removed association keeps the scheme from this copy.
TEST(XdgDesktopEntryRegistrarTest, TheCallbackSchemeIsHandedToAPemoThatExists)
{
    const QByteArray ours = "x-scheme-handler/pemo=com.tandrel.pemo.desktop;";
    struct Case {
        const char *name;
        QByteArray mimeApps; // none: no file
        const char *entryFor; // the bundle our entry starts: "this", "other", "gone"; none: no entry
        bool otherProgramInstalled; // other.desktop, a working program, in the system's folder
        bool handled;
        const char *entryAfter; // the bundle our entry starts afterwards
        bool mimeAppsUnchanged;
    };
    const Case cases[] = {
        { .name = "no handler yet: this copy is registered",
            .mimeApps = QByteArray(),
            .entryFor = nullptr,
            .otherProgramInstalled = false,
            .handled = true,
            .entryAfter = "this",
            .mimeAppsUnchanged = false },
        { .name = "this copy already",
            .mimeApps = "[Default Applications]\n" + ours + "\n",
            .entryFor = "this",
            .otherProgramInstalled = false,
            .handled = true,
            .entryAfter = "this",
            .mimeAppsUnchanged = true },
        { .name = "another working copy stays",
            .mimeApps = "[Default Applications]\n" + ours + "\n",
            .entryFor = "other",
            .otherProgramInstalled = false,
            .handled = true,
            .entryAfter = "other",
            .mimeAppsUnchanged = true },
        { .name = "a copy that is gone is replaced",
            .mimeApps = "[Default Applications]\n" + ours + "\n",
            .entryFor = "gone",
            .otherProgramInstalled = false,
            .handled = true,
            .entryAfter = "this",
            .mimeAppsUnchanged = false },
        { .name = "another program the user chose stays, and that is said",
            .mimeApps = "[Default Applications]\nx-scheme-handler/pemo=other.desktop;\n",
            .entryFor = "this",
            .otherProgramInstalled = true,
            .handled = false,
            .entryAfter = "this",
            .mimeAppsUnchanged = true },
        { .name = "a program that is gone gives way",
            .mimeApps = "[Default Applications]\nx-scheme-handler/pemo=other.desktop;\n",
            .entryFor = "gone",
            .otherProgramInstalled = false,
            .handled = true,
            .entryAfter = "this",
            .mimeAppsUnchanged = false },
        { .name = "an association the user removed is not given back",
            .mimeApps = "[Removed Associations]\n" + ours + "\n",
            .entryFor = "this",
            .otherProgramInstalled = false,
            .handled = false,
            .entryAfter = "this",
            .mimeAppsUnchanged = true },
    };
    LogCapture log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateDesktop desktop;
        // All three bundles exist while the entry is written, and "gone" is deleted afterwards, so
        // an entry can point at a bundle that no longer exists.
        const QString bundles[] = { desktop.path(QStringLiteral("this/Pemo")),
            desktop.path(QStringLiteral("other/Pemo")), desktop.path(QStringLiteral("gone/Pemo")) };
        for (const QString &bundle : bundles) {
            ASSERT_TRUE(makeBundle(bundle, QStringLiteral("pemo://auth-callback")));
        }
        const auto bundleNamed = [&](const QString &name) {
            return desktop.path(name + QStringLiteral("/Pemo"));
        };
        if (c.entryFor) {
            ASSERT_TRUE(PrivateDesktop::write(XdgDesktopEntryRegistrar::entryPath(),
                XdgDesktopEntryRegistrar::entryText(bundleNamed(QString::fromLatin1(c.entryFor)))));
        }
        ASSERT_TRUE(QDir(bundleNamed(QStringLiteral("gone"))).removeRecursively());
        if (c.otherProgramInstalled) {
            // other.desktop in the system folder declares the scheme, which makes "other.desktop"
            // a working program rather than a dangling name.
            ASSERT_TRUE(PrivateDesktop::write(desktop.path(QStringLiteral("system/applications/other.desktop")),
                "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/sh %u\n"
                "MimeType=x-scheme-handler/pemo;\n"));
        }
        // A null array means no file at all, which differs from an empty file.
        if (!c.mimeApps.isNull()) {
            ASSERT_TRUE(PrivateDesktop::write(XdgDesktopEntryRegistrar::mimeAppsPath(), c.mimeApps));
        }

        XdgDesktopEntryRegistrar registrar;
        EXPECT_EQ(registrar.ensureCallbackSchemeHandler(bundleNamed(QStringLiteral("this"))), c.handled);
        EXPECT_EQ(PrivateDesktop::read(XdgDesktopEntryRegistrar::entryPath()),
            XdgDesktopEntryRegistrar::entryText(bundleNamed(QString::fromLatin1(c.entryAfter))));
        const QByteArray mimeApps = PrivateDesktop::read(XdgDesktopEntryRegistrar::mimeAppsPath());
        if (c.mimeAppsUnchanged) {
            EXPECT_EQ(mimeApps, c.mimeApps);
        } else {
            // When the file changes, Default Applications names only our entry for the scheme.
            EXPECT_EQ(XdgDesktopEntryRegistrar::handlersIn(
                          mimeApps, "Default Applications", QStringLiteral("x-scheme-handler/pemo")),
                QStringList { QStringLiteral("com.tandrel.pemo.desktop") })
                << mimeApps.toStdString();
        }
    }

    // A bundle whose sign-in comes back over the web needs no scheme of its own.
    PrivateDesktop desktop;
    const QString web = desktop.path(QStringLiteral("web/Pemo"));
    ASSERT_TRUE(makeBundle(web, QStringLiteral("https://example.com/auth")));
    // A bundle whose redirect is a web address counts as handled and no mimeapps.list is created.
    EXPECT_TRUE(XdgDesktopEntryRegistrar().ensureCallbackSchemeHandler(web));
    EXPECT_FALSE(QFileInfo::exists(XdgDesktopEntryRegistrar::mimeAppsPath()));
}
