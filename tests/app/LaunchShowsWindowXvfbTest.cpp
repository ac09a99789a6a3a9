// The built pemo executable started as a person starts it (no arguments) and as the desktop starts it at login
// (with the login item's argument), on the suite's desktop with its tray and on a second X server that has none.
// What counts is what the X server shows: whether Pemo's 960 × 540 main window gets mapped.

#include "platform/LoginItem.h"
#include "support/LeakSuppressions.h"
#include "support/XvfbDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Generous: a sanitizer build starting on a loaded machine; nothing here is a measurement.
constexpr int waitMs = 60000;

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Whether Pemo has a viewable top-level window of the main window's size on `display`.
bool mainWindowShows(const QString &display)
{
    // A line of `xwininfo -root -tree`:  0x1e00003 "Pemo": ("pemo" "Pemo")  960x540+0+0  +480+270
    static const QRegularExpression line(QStringLiteral(R"re(^\s*(0x[0-9a-f]+) .*\("pemo" "[^"]*"\)\s+960x540\+)re"),
        QRegularExpression::MultilineOption);
    const QString tree = run(QStringLiteral("xwininfo"),
        { QStringLiteral("-display"), display, QStringLiteral("-root"), QStringLiteral("-tree") });
    for (auto match = line.globalMatch(tree); match.hasNext();) {
        const QString id = match.next().captured(1);
        if (run(QStringLiteral("xwininfo"), { QStringLiteral("-display"), display, QStringLiteral("-id"), id })
                .contains(QLatin1String("IsViewable"))) {
            return true;
        }
    }
    return false;
}

// A pemo process, its output kept for the failure message; ended by SIGTERM (killed if that fails) on leaving scope.
class Pemo
{
public:
    Pemo(const QProcessEnvironment &environment, const QStringList &arguments)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(PEMO_BUNDLE_DIR "/bin/pemo"), arguments);
    }
    ~Pemo()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(waitMs)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Pemo(const Pemo &) = delete;
    Pemo &operator=(const Pemo &) = delete;

    bool said(const QString &line)
    {
        m_output += m_process.readAll();
        return QString::fromUtf8(m_output).contains(line);
    }
    std::string tail()
    {
        m_output += m_process.readAll();
        return QString::fromUtf8(m_output).right(3000).toStdString();
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QByteArray m_output;
};

class LaunchShowsWindowXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = XvfbDesktop::missing({ "xwininfo", "xdpyinfo", "Xvfb" }); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            GTEST_SKIP() << "needs a system tray (run under scripts/xvfb-suite)";
        }
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || !QDir::cleanPath(home).startsWith(QDir::tempPath() + u'/')) {
            GTEST_SKIP() << "registers a login item: run under scripts/xvfb-suite (temporary HOME)";
        }
        if (!QFileInfo(QStringLiteral(PEMO_BUNDLE_DIR "/bin/pemo")).isExecutable()) {
            GTEST_SKIP() << "the pemo bundle is not built";
        }
        environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QFile suppressions(scratch.path() + QStringLiteral("/lsan.supp"));
        ASSERT_TRUE(suppressions.open(QIODevice::WriteOnly));
        suppressions.write(kLeakSuppressions);
        suppressions.close();
        environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions.fileName());
    }

    QTemporaryDir scratch;
    QProcessEnvironment environment;
};

} // namespace

TEST_F(LaunchShowsWindowXvfbTest, TheUsersLaunchShowsTheWindowAndALoginStartOnlyWhenThereIsNoTray)
{
    const QString desktop = qEnvironmentVariable("DISPLAY");
    const QString startedAtLogin = QStringLiteral("🎯 Pemo: Started at login; waiting in the tray");

    {
        // A new user starts Pemo from the menu: the window is there at once, not only a tray icon.
        Pemo pemo(environment, {});
        EXPECT_TRUE(QTest::qWaitFor([&] { return mainWindowShows(desktop); }, waitMs)) << pemo.tail();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mainWindowShows(desktop); }, waitMs));

    {
        // The desktop starts it at login, with a tray to wait in: nothing but the tray icon.
        Pemo pemo(environment, { LoginItem::startedAtLoginArgument });
        ASSERT_TRUE(QTest::qWaitFor([&] { return pemo.said(startedAtLogin); }, waitMs)) << pemo.tail();
        // The launch finished without a show; give a show that came anyway the time to reach the server.
        QTest::qWait(1500);
        EXPECT_TRUE(pemo.isRunning()) << pemo.tail();
        EXPECT_FALSE(mainWindowShows(desktop)) << pemo.tail();
    }

    XvfbDesktop::PrivateDesktop bare({}, QSize(1280, 800));
    ASSERT_FALSE(bare.name().isEmpty()) << "no second X server";
    {
        // At login on a desktop without a tray, the window is the only way in: it shows.
        QProcessEnvironment withoutTray = environment;
        withoutTray.insert(QStringLiteral("DISPLAY"), bare.name());
        Pemo pemo(withoutTray, { LoginItem::startedAtLoginArgument });
        EXPECT_TRUE(QTest::qWaitFor([&] { return mainWindowShows(bare.name()); }, waitMs)) << pemo.tail();
        EXPECT_FALSE(pemo.said(startedAtLogin)) << pemo.tail();
    }
}
