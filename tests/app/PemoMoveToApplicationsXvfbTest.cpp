#include "account/AuthClientFactory.h"
#include "account/PKCE.h"
#include "app/MenuBarPanelManager.h"
#include "app/PemoApplicationXvfbTest.h"
#include "core/UserDefaults.h"
#include "permissions/AppInstallLocationManager.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/X11CursorLocator.h"
#include "support/FakeFeedbackFormServer.h"
#include "support/ScreenPixels.h"
#include "support/SpokenTestAudio.h"
#include "support/xvfb/LiveAccessibility.h"
#include "voice/PocketSphinxDecoder.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include <csignal>
#include <iostream>
#include <memory>

using namespace PemoOnScreen;
using InstalledPemo::waitMs;
using XvfbDesktop::xdotool;

namespace {

// Pemo's processes of this suite's session (other sessions on the machine have other homes), by their executables.
QMap<qint64, QString> pemoProcesses(const QString &home)
{
    QMap<qint64, QString> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        const QString executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
        if (!isNumber || !executable.endsWith(QLatin1String("/bin/pemo"))) {
            continue;
        }
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (environ.open(QIODevice::ReadOnly)
            && environ.readAll().split('\0').contains(QByteArray("HOME=") + QFile::encodeName(home))) {
            found.insert(pid, executable);
        }
    }
    return found;
}

// The same application, installed outside ~/Applications as a downloaded copy would be: its first launch offers the
// move into Applications.
class PemoMoveToApplicationsXvfbTest : public PemoApplicationXvfbTest
{
protected:
    void SetUp() override
    {
        bundleFolder = scratch.path() + QStringLiteral("/Downloads/Pemo");
        PemoApplicationXvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        moved = home + QStringLiteral("/Applications/Pemo");
        QDir(moved).removeRecursively();
        applicationDefaults().remove(AppInstallLocationManager::declinedMoveKey);
        // The output goes to a file the moved copy inherits too: a pipe would close under it when this one ends.
        log = scratch.path() + QStringLiteral("/pemo.log");
        pemo.setProcessEnvironment(environment);
        pemo.setStandardOutputFile(log);
        pemo.setStandardErrorFile(log, QIODevice::Append);
    }

    void TearDown() override
    {
        for (auto it = running.cbegin(); it != running.cend(); ++it) {
            ::kill(pid_t(it.key()), SIGKILL);
        }
        if (pemo.state() != QProcess::NotRunning) {
            pemo.kill();
            pemo.waitForFinished(5000);
        }
        if (!moved.isEmpty()) {
            QDir(moved).removeRecursively();
        }
        PemoApplicationXvfbTest::TearDown();
    }

    // The move prompt, once it is on screen.
    std::optional<XWindow> movePrompt()
    {
        std::optional<XWindow> prompt;
        [[maybe_unused]] const bool shown = QTest::qWaitFor(
            [&] {
                for (const TreeEntry &entry : windowTree()) {
                    if (entry.window.isPemo && entry.window.name == QLatin1String("Move Pemo to Applications")
                        && isViewable(entry.window.id)) {
                        prompt = entry.window;
                        return true;
                    }
                }
                return false;
            },
            waitMs);
        return prompt;
    }

    std::string output() const
    {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().right(4000).toStdString() : std::string();
    }

    QString moved;
    QString log;
    QProcess pemo;
    QMap<qint64, QString> running;
};

} // namespace

TEST_F(PemoMoveToApplicationsXvfbTest, AnAcceptedMoveLeavesExactlyOnePemoRunningFromApplications)
{
    pemo.start(executable, {});
    ASSERT_TRUE(pemo.waitForStarted(waitMs));
    const std::optional<XWindow> prompt = movePrompt();
    ASSERT_TRUE(prompt) << output();
    // "Move to Applications" is the default button.
    XvfbDesktop::xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), prompt->id });
    XvfbDesktop::xdotool({ QStringLiteral("key"), QStringLiteral("Return") });

    // How soon the copy gets going decides the race with this process's quit. A copy that is quick finds this
    // process still there: so this one is held (SIGSTOP) from the moment the copy exists until the copy has either
    // settled into the tray or ended.
    const QString copy = moved + QStringLiteral("/bin/pemo");
    qint64 copyPid = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QMap<qint64, QString> processes = pemoProcesses(home);
            copyPid = processes.key(copy, 0);
            return copyPid != 0;
        },
        waitMs))
        << output();
    ::kill(pid_t(pemo.processId()), SIGSTOP);
    const bool settled
        = QTest::qWaitFor([&] { return !pemoProcesses(home).contains(copyPid) || trayIcon().has_value(); }, waitMs);
    ::kill(pid_t(pemo.processId()), SIGCONT);
    ASSERT_TRUE(settled) << output();

    ASSERT_TRUE(QTest::qWaitFor([&] { return pemo.state() == QProcess::NotRunning; }, waitMs)) << output();
    EXPECT_EQ(pemo.exitStatus(), QProcess::NormalExit) << output();
    EXPECT_EQ(pemo.exitCode(), 0) << output();

    // Seconds later the copy in Applications runs, alone, and has put its icon into the tray.
    EXPECT_TRUE(QTest::qWaitFor([&] { return trayIcon().has_value(); }, waitMs)) << output();
    QTest::qWait(3000);
    running = pemoProcesses(home);
    ASSERT_EQ(running.size(), 1) << output();
    EXPECT_EQ(running.first(), copy) << output();
    EXPECT_TRUE(QFileInfo::exists(installed + QStringLiteral("/bin/pemo"))) << "the downloaded copy is left alone";

    // The desktop's menu, the callback scheme and the login item start the copy.
    const auto execLine = [](const QString &entryPath) {
        QFile entry(entryPath);
        if (!entry.open(QIODevice::ReadOnly)) {
            return QString();
        }
        for (const QString &line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
            if (line.startsWith(QLatin1String("Exec="))) {
                return line;
            }
        }
        return QString();
    };
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    data = data.isEmpty() ? home + QStringLiteral("/.local/share") : data;
    config = config.isEmpty() ? home + QStringLiteral("/.config") : config;
    EXPECT_TRUE(execLine(data + QStringLiteral("/applications/com.tandrel.pemo.desktop")).contains(copy));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return execLine(config + QStringLiteral("/autostart/com.tandrel.pemo.desktop")).contains(copy); },
        waitMs));
    EXPECT_FALSE(applicationDefaults().contains(AppInstallLocationManager::declinedMoveKey));

    // A launch of the old copy now hands its reopen to the one in Applications and ends.
    QProcess again;
    again.setProcessEnvironment(environment);
    again.start(executable, {});
    ASSERT_TRUE(again.waitForFinished(waitMs));
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_EQ(pemoProcesses(home).keys(), running.keys());

    ::kill(pid_t(running.firstKey()), SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pemoProcesses(home).isEmpty(); }, waitMs)) << output();
    running.clear();
}

TEST_F(PemoMoveToApplicationsXvfbTest, TerminationWhileTheMovePromptIsOpenEndsPemoWithoutAnAnswer)
{
    pemo.start(executable, {});
    ASSERT_TRUE(pemo.waitForStarted(waitMs));
    ASSERT_TRUE(movePrompt()) << output();

    pemo.terminate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pemo.state() == QProcess::NotRunning; }, waitMs)) << output();
    EXPECT_EQ(pemo.exitStatus(), QProcess::NormalExit) << output();
    EXPECT_EQ(pemo.exitCode(), 0) << output();
    EXPECT_FALSE(applicationDefaults().contains(AppInstallLocationManager::declinedMoveKey))
        << "nobody pressed \"Not now\"";
    EXPECT_FALSE(QFileInfo::exists(moved));
    EXPECT_FALSE(trayIcon().has_value()) << "the launch did not carry on";
    EXPECT_TRUE(pemoProcesses(home).isEmpty());
}
