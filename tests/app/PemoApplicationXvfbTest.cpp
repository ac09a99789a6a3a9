// The real pemo executable, installed into ~/Applications/Pemo of the suite's temporary home and driven from
// outside as a user would: its windows are found through the X server (xwininfo), clicks come from xdotool,
// later launches are separate processes, questions are spoken into the sound server's virtual microphone, and the end
// is a SIGTERM. Accounts and the backend are loopback fakes.

#include "support/xvfb/InstalledPemo.h"
#include "support/xvfb/LiveAccessibility.h"
#include "account/AuthClientFactory.h"
#include "account/PKCE.h"
#include "app/MenuBarPanelManager.h"
#include "core/UserDefaults.h"
#include "permissions/AppInstallLocationManager.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/X11CursorLocator.h"
#include "support/FakeBackendServer.h"
#include "support/FakeFeedbackFormServer.h"
#include "support/FakeHostedAuthServer.h"
#include "support/ScreenPixels.h"
#include "support/SpokenTestAudio.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDesktop.h"
#include "voice/PocketSphinxDecoder.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

namespace {

using InstalledPemo::waitMs;

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

void clickAt(QPoint point)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                  { QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                      QStringLiteral("click"), QStringLiteral("1") }),
        0);
}

struct XWindow {
    QString id;
    QString name;
    QString wmClass; // as xwininfo prints it: "instance" "class"
    QRect frame; // absolute
    bool isPemo = false;
};

// One line of `xwininfo -root -tree`:  0x1e00003 "Pemo": ("pemo" "Pemo")  22x22+0+0  +1898+1
// (positions are printed as "+%d", so a negative one reads "+-1").
const QRegularExpression treeLine(QStringLiteral(
    R"re(^(\s*)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((.*)\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)re"));

struct TreeEntry {
    int depth;
    XWindow window;
};

QList<TreeEntry> windowTree()
{
    QList<TreeEntry> entries;
    const QStringList lines
        = run(QStringLiteral("xwininfo"), { QStringLiteral("-root"), QStringLiteral("-tree") }).split(u'\n');
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = treeLine.match(line);
        if (!match.hasMatch()) {
            continue;
        }
        XWindow window;
        window.id = match.captured(2);
        window.name = match.captured(3);
        window.wmClass = match.captured(4);
        window.isPemo = window.wmClass.contains(QLatin1String("\"pemo\""), Qt::CaseInsensitive);
        window.frame = QRect(
            match.captured(7).toInt(), match.captured(8).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
        entries.append({ int(match.captured(1).size()), window });
    }
    return entries;
}

bool isViewable(const QString &id)
{
    return run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), id }).contains(QLatin1String("IsViewable"));
}

// Pemo's window inside the tray's window tree: its icon, embedded.
std::optional<XWindow> trayIcon()
{
    const QList<TreeEntry> tree = windowTree();
    for (qsizetype i = 0; i < tree.size(); ++i) {
        // The tray's windows (class "trayer"); the icons embedded in them are indented deeper.
        if (!tree[i].window.wmClass.contains(QLatin1String("\"trayer\""), Qt::CaseInsensitive)) {
            continue;
        }
        for (qsizetype j = i + 1; j < tree.size() && tree[j].depth > tree[i].depth; ++j) {
            const XWindow &window = tree[j].window;
            // Settled inside the tray (an icon is embedded first and laid out after).
            if (window.isPemo && !window.frame.isEmpty() && tree[i].window.frame.contains(window.frame)
                && isViewable(window.id)) {
                return window;
            }
        }
    }
    return std::nullopt;
}

// Pemo's viewable top-level window of the given size (width only when the height is 0).
std::optional<XWindow> topLevelWindow(QSize size)
{
    const QList<TreeEntry> tree = windowTree();
    if (tree.isEmpty()) {
        return std::nullopt;
    }
    const int topLevelDepth = tree.first().depth; // the root's children come first
    for (const TreeEntry &entry : tree) {
        const XWindow &window = entry.window;
        if (entry.depth != topLevelDepth || !window.isPemo || window.frame.width() != size.width()
            || (size.height() > 0 && window.frame.height() != size.height())) {
            continue;
        }
        if (isViewable(window.id)) {
            return window;
        }
    }
    return std::nullopt;
}

std::optional<XWindow> panelWindow()
{
    return topLevelWindow(QSize(MenuBarPanelManager::panelWidth, 0));
}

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
        defaults.setData(verifierKey(), HostedAuthClient::codeVerifierRecord(verifier, QDateTime::currentDateTimeUtc()));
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

} // namespace

TEST_F(PemoApplicationXvfbTest, TrayPanelSecondLaunchesAndTermination)
{
    // A returning user whose permissions are settled (so an outside click closes the panel), in the middle of a
    // browser sign-in.
    const QString code = prepareReturningUserSigningIn();

    PemoProcess pemo(executable, environment);
    ASSERT_TRUE(pemo.process().waitForStarted(waitMs)) << pemo.tail();

    // The icon reaches the tray.
    std::optional<XWindow> icon;
    ASSERT_TRUE(QTest::qWaitFor(
        [&icon] {
            const std::optional<XWindow> previous = icon;
            icon = trayIcon();
            QTest::qWait(200);
            return icon && previous && icon->frame == previous->frame; // and no longer moving
        },
        waitMs))
        << pemo.tail();
    ASSERT_EQ(pemo.process().state(), QProcess::Running);

    // A click on it opens the panel under the pointer; the opening click does not close it.
    clickAt(icon->frame.center());
    std::optional<XWindow> panel;
    ASSERT_TRUE(QTest::qWaitFor([&panel] { return (panel = panelWindow()).has_value(); }, waitMs)) << pemo.tail();
    // Placed where the panel manager computes it for that pointer (once its content is measured).
    X11CursorLocator cursor;
    const auto expectedFrame = [&] {
        return MenuBarPanelManager::panelFrame(
            icon->frame.center(), cursor.screenAreas(), icon->frame, panel->frame.height());
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            panel = panelWindow();
            return panel && expectedFrame() && panel->frame == *expectedFrame();
        },
        waitMs))
        << "at " << (panel ? panel->frame.x() : -1) << "," << (panel ? panel->frame.y() : -1) << " height "
        << (panel ? panel->frame.height() : -1);
    EXPECT_FALSE(panel->frame.intersects(icon->frame)) << "the panel leaves its tray icon in sight";
    QTest::qWait(1000);
    EXPECT_TRUE(panelWindow().has_value()) << "the click that opened the panel closed it";

    // A click elsewhere closes it.
    clickAt(QPoint(300, 700));
    EXPECT_TRUE(QTest::qWaitFor([] { return !panelWindow().has_value(); }, waitMs)) << pemo.tail();

    // A second launch hands over a reopen, ends, and the main window shows.
    {
        PemoProcess second(executable, environment);
        ASSERT_TRUE(second.waitForExit()) << second.tail();
        EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process().exitCode(), 0) << second.tail();
    }
    std::optional<XWindow> mainWindow;
    ASSERT_TRUE(
        QTest::qWaitFor([&mainWindow] { return (mainWindow = topLevelWindow(QSize(960, 540))).has_value(); }, waitMs))
        << pemo.tail();
    EXPECT_EQ(mainWindow->name, QStringLiteral("Pemo"));

    // A launch with the sign-in callback hands the URL over; the running instance exchanges the code once.
    {
        PemoProcess callback(executable, environment, { QStringLiteral("pemo://auth-callback?code=") + code });
        ASSERT_TRUE(callback.waitForExit()) << callback.tail();
        EXPECT_EQ(callback.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(callback.process().exitCode(), 0) << callback.tail();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return codeExchanges() >= 1; }, waitMs)) << pemo.tail();
    EXPECT_TRUE(pemo.output().contains(QStringLiteral("🎯 Pemo: Starting...")));

    // SIGTERM ends it through the same steps as Quit.
    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitStatus(), QProcess::NormalExit) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
    EXPECT_TRUE(pemo.output().contains(QStringLiteral("🎯 Pemo: Quit"))) << pemo.tail();
    EXPECT_EQ(codeExchanges(), 1) << "the callback was handed to the account once";
    EXPECT_FALSE(applicationDefaults().data(verifierKey()).has_value()) << "the exchange succeeded and used it up";
    EXPECT_FALSE(pemo.output().contains(code)) << "the code never reaches the log";
}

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
    const bool settled = QTest::qWaitFor(
        [&] { return !pemoProcesses(home).contains(copyPid) || trayIcon().has_value(); }, waitMs);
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

namespace {

// Whether the sound server has a stream of `kind` ("source-outputs": recording, "sink-inputs": playback) opened
// by the process `pid`.
bool hasSoundStream(const QString &kind, qint64 pid)
{
    const QString owner = QStringLiteral("application.process.id = \"%1\"").arg(pid);
    return run(QStringLiteral("pactl"), { QStringLiteral("list"), kind }).contains(owner);
}

using XvfbDesktop::xdotool;

// The same installed application, configured to recognise speech on this computer so that a question spoken into
// the suite's virtual microphone reaches the backend without a transcription service.
class PemoPushToTalkXvfbTest : public PemoApplicationXvfbTest
{
protected:
    PemoPushToTalkXvfbTest()
    {
        infoOverrides.insert(QStringLiteral("VoiceTranscriptionProvider"), QStringLiteral("apple"));
    }

    void SetUp() override
    {
        if (!XvfbDesktop::missing({ "paplay", "pactl" }).empty()
            || qEnvironmentVariableIsEmpty("PEMO_TEST_SPEECH_WAV")) {
            GTEST_SKIP() << "needs the sound server and the speech sample of scripts/xvfb-suite";
        }
        if (!PocketSphinxDecoder::Model::installedEnglish().isInstalled()) {
            GTEST_SKIP() << "needs pocketsphinx-en-us";
        }
        PemoApplicationXvfbTest::SetUp();
    }
};

} // namespace

TEST_F(PemoPushToTalkXvfbTest, SignedInThroughTheBrowserAQuestionSpokenWhileTheKeysAreHeldIsAnsweredAndPointedAt)
{
    // The question with a quiet room around and under it, as a real microphone hears it.
    const auto speech = SpokenTestAudio::readWav(qEnvironmentVariable("PEMO_TEST_SPEECH_WAV"));
    ASSERT_TRUE(speech);
    const QString question = scratch.filePath(QStringLiteral("question.wav"));
    ASSERT_TRUE(SpokenTestAudio::writeWav(question, SpokenTestAudio::withRoomTone(*speech, 1.0)));
    backend.setChatStream({ FakeBackendServer::textStream(
        { QStringLiteral("that's your terminal "), QStringLiteral("[POINT:1000,200:terminal]") }) });

    // The pointer rests far from where the answer will point, so the buddy following it is not taken for the
    // pointing one. The browser hands the sign-in callback to the first launch.
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("800") });
    const QString code = prepareReturningUserSigningIn();
    PemoProcess pemo(executable, environment, { QStringLiteral("pemo://auth-callback?code=") + code });
    ASSERT_TRUE(pemo.process().waitForStarted(waitMs)) << pemo.tail();
    const qint64 pid = pemo.process().processId();
    ASSERT_TRUE(QTest::qWaitFor([this] { return codeExchanges() == 1; }, waitMs)) << pemo.tail();
    ASSERT_TRUE(QTest::qWaitFor([] { return ScreenPixels::showsBuddyBlue(QRect(300, 800, 80, 80)); }, waitMs))
        << "the buddy follows the pointer\n"
        << pemo.tail();

    // Holds Control+Alt, says the question once the microphone is recording, and lets go.
    xdotool({ QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("Alt_L") });
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasSoundStream(QStringLiteral("source-outputs"), pid); }, waitMs))
        << "the microphone is recording\n"
        << pemo.tail();
    QTest::qWait(300); // a moment's pause after pressing the keys, as a person makes before speaking
    QProcess player;
    player.start(QStringLiteral("paplay"), { question });
    ASSERT_TRUE(player.waitForStarted(waitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, waitMs));
    QTest::qWait(400);
    xdotool({ QStringLiteral("keyup"), QStringLiteral("Alt_L"), QStringLiteral("Control_L") });

    // The transcript and a shot of every display go to "/chat" under the session the browser sign-in opened.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !backend.requests(QStringLiteral("/chat")).isEmpty(); }, waitMs))
        << pemo.tail();
    const RecordedRequest chatRequest = backend.requests(QStringLiteral("/chat")).first();
    EXPECT_TRUE(auth.sessionOfBearer(chatRequest).has_value()) << "the access token of the signed-in session";
    const QJsonArray content = QJsonDocument::fromJson(chatRequest.body)
                                   .object()
                                   .value(QStringLiteral("messages"))
                                   .toArray()
                                   .last()
                                   .toObject()
                                   .value(QStringLiteral("content"))
                                   .toArray();
    int jpegs = 0;
    for (const QJsonValue &part : content) {
        jpegs += part.toObject().value(QStringLiteral("source")).toObject().value(QStringLiteral("media_type"))
            == QStringLiteral("image/jpeg");
    }
    EXPECT_EQ(jpegs, qsizetype(QGuiApplication::screens().size()));
    // The full English model hears the synthetic voice only roughly; what matters here is that words arrive.
    const QString transcript = content.last().toObject().value(QStringLiteral("text")).toString();
    EXPECT_FALSE(transcript.trimmed().isEmpty());
    std::cout << "heard: \"" << transcript.toStdString() << '"' << std::endl;

    // The reply is spoken and the buddy flies to the point: (1000, 200) of a 1280x720 shot of the 1920x1080
    // display is (1500, 300) on screen.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !backend.requests(QStringLiteral("/tts")).isEmpty(); }, waitMs))
        << pemo.tail();
    EXPECT_TRUE(QTest::qWaitFor([&] { return hasSoundStream(QStringLiteral("sink-inputs"), pid); }, waitMs))
        << "the reply is played\n"
        << pemo.tail();
    EXPECT_TRUE(QTest::qWaitFor([] { return ScreenPixels::showsBuddyBlue(QRect(1484, 284, 56, 56)); }, waitMs))
        << "the buddy is drawn at the point";

    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
}

namespace {

// What the Secret Service is given for a password: (session, parameters, value, content type).
struct SecretServiceSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument &operator<<(QDBusArgument &argument, const SecretServiceSecret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SecretServiceSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(SecretServiceSecret)

namespace {

// The suite's keyring, locked and unlocked from outside as a screen lock and the user's password would: through
// the Secret Service's D-Bus interface, and gnome-keyring's own for unlocking without a prompt window.
class DesktopKeyring
{
public:
    DesktopKeyring() { qDBusRegisterMetaType<SecretServiceSecret>(); }

    bool lock()
    {
        const QDBusMessage collection = call(QStringLiteral("org.freedesktop.Secret.Service"),
            QStringLiteral("ReadAlias"), { QStringLiteral("default") });
        if (collection.type() != QDBusMessage::ReplyMessage || collection.arguments().isEmpty()) {
            return false;
        }
        m_collection = collection.arguments().first().value<QDBusObjectPath>();
        return call(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
                   { QVariant::fromValue(QList<QDBusObjectPath> { m_collection }) })
                   .type()
            == QDBusMessage::ReplyMessage;
    }

    // With the suite's throw-away password (scripts/xvfb-suite).
    bool unlock()
    {
        const QDBusMessage opened = call(QStringLiteral("org.freedesktop.Secret.Service"),
            QStringLiteral("OpenSession"), { QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())) });
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) {
            return false;
        }
        const SecretServiceSecret master { opened.arguments().at(1).value<QDBusObjectPath>(), QByteArray(),
            QByteArrayLiteral("pemo-test"), QStringLiteral("text/plain") };
        return call(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                   QStringLiteral("UnlockWithMasterPassword"),
                   { QVariant::fromValue(m_collection), QVariant::fromValue(master) })
                   .type()
            == QDBusMessage::ReplyMessage;
    }

private:
    static QDBusMessage call(const QString &interface, const QString &method, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"), interface, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    }

    QDBusObjectPath m_collection;
};

// Closes the keyring's password prompts on screen (gcr-prompter), as a user who will not unlock it would. Returns
// whether there was one.
bool dismissKeyringPrompts()
{
    const QString prompts = run(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
            QStringLiteral("gcr-prompter") })
                                .trimmed();
    if (prompts.isEmpty()) {
        return false;
    }
    // The prompt holds the keyboard, so the key reaches it.
    xdotool({ QStringLiteral("key"), QStringLiteral("Escape") });
    QTest::qWait(250);
    return true;
}

// The session the installed application keeps in the keyring, read as it reads it.
std::optional<QByteArray> keyringSession()
{
    KeychainSecretStore store(QString::fromLatin1(AuthClientFactory::keychainServiceIdentifier));
    std::optional<QByteArray> session;
    QCoro::waitFor([](KeychainSecretStore &keyring, std::optional<QByteArray> &read) -> QCoro::Task<> {
        const SecretStore::Result result
            = co_await keyring.read(QString::fromLatin1(AuthClientFactory::sessionStorageKey));
        if (result.succeeded()) {
            read = result.data;
        }
    }(store, session));
    return session;
}

} // namespace

TEST_F(PemoApplicationXvfbTest, ASessionWhoseKeyringRemovalFailsStaysSignedOutAfterARestart)
{
    // Signed in through the browser callback; the token lives 35 s, so it is refreshed 5 s later.
    auth.setAccessTokenLifetime(35);
    const QString code = prepareReturningUserSigningIn();
    DesktopKeyring desktopKeyring;
    {
        PemoProcess pemo(executable, environment, { QStringLiteral("pemo://auth-callback?code=") + code });
        ASSERT_TRUE(QTest::qWaitFor([this] { return codeExchanges() == 1; }, waitMs)) << pemo.tail();
        ASSERT_TRUE(QTest::qWaitFor([] { return keyringSession().has_value(); }, waitMs)) << pemo.tail();

        // The service ends the session at that refresh while the keyring is locked: the sign-out cannot delete it.
        auth.failNext(QStringLiteral("/token"), 400, QStringLiteral("refresh_token_not_found"),
            QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        ASSERT_TRUE(desktopKeyring.lock());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return pemo.output().contains(QStringLiteral("the service ended the session")); }, 60000))
            << pemo.tail();
        // The locked keyring may ask for its password; the user will not give it. Either way it keeps the session.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                dismissKeyringPrompts();
                return pemo.output().contains(QStringLiteral("the keyring has removed the saved session"))
                    || pemo.output().contains(QStringLiteral("could not remove the session"));
            },
            waitMs))
            << pemo.tail();
        std::cout << (pemo.output().contains(QStringLiteral("could not remove the session"))
                          ? "the keyring refused the removal"
                          : "the keyring answered the removal without removing anything")
                  << std::endl;
        pemo.process().terminate();
        ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    }
    // No prompt is left over the desktop for the tests that follow.
    ASSERT_TRUE(QTest::qWaitFor([] { return !dismissKeyringPrompts(); }, waitMs));
    ASSERT_TRUE(desktopKeyring.unlock());
    ASSERT_TRUE(keyringSession().has_value()) << "the keyring kept the session it was asked to delete";

    // The next launch neither shows it nor presents its refresh token, and deletes it now that it can.
    const int refreshes = auth.refreshRequestCount();
    PemoProcess restarted(executable, environment);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return restarted.output().contains(QStringLiteral("signed out or replaced")); }, waitMs))
        << restarted.tail();
    EXPECT_TRUE(QTest::qWaitFor([] { return !keyringSession().has_value(); }, waitMs)) << restarted.tail();
    QTest::qWait(2000);
    EXPECT_EQ(auth.refreshRequestCount(), refreshes) << restarted.tail();
    EXPECT_FALSE(restarted.output().contains(QStringLiteral("restored the saved session"))) << restarted.tail();
    restarted.process().terminate();
    ASSERT_TRUE(restarted.waitForExit()) << restarted.tail();
}

TEST_F(PemoApplicationXvfbTest, AnInterruptRightAfterASignInLeavesItsSettingsOnDisk)
{
    const QString code = prepareReturningUserSigningIn();
    PemoProcess pemo(executable, environment);
    ASSERT_TRUE(QTest::qWaitFor([] { return trayIcon().has_value(); }, waitMs)) << pemo.tail();

    // The callback reaches the running instance, which exchanges its code; Control+C (SIGINT) follows at once.
    {
        PemoProcess callback(executable, environment, { QStringLiteral("pemo://auth-callback?code=") + code });
        ASSERT_TRUE(callback.waitForExit()) << callback.tail();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return codeExchanges() >= 1; }, waitMs)) << pemo.tail();
    QTest::qWait(300); // the answer's way back
    ASSERT_EQ(::kill(pid_t(pemo.process().processId()), SIGINT), 0);
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitStatus(), QProcess::NormalExit) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
    EXPECT_TRUE(pemo.output().contains(QStringLiteral("🎯 Pemo: Quit"))) << pemo.tail();
    EXPECT_FALSE(applicationDefaults().data(verifierKey()).has_value()) << "the exchange used it up";
}

namespace {

// The installed application as a new user meets it: the main window, read as a screen reader reads it.
class PemoMainWindowXvfbTest : public PemoApplicationXvfbTest
{
protected:
    void SetUp() override
    {
        PemoApplicationXvfbTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // A new user: no session left in the suite's keyring by an earlier test.
        KeychainSecretStore keyring(QString::fromLatin1(AuthClientFactory::keychainServiceIdentifier));
        QCoro::waitFor(keyring.remove(QString::fromLatin1(AuthClientFactory::sessionStorageKey)));
    }

    // A new user with English as the companion's language.
    void prepareNewUser()
    {
        UserDefaults defaults = applicationDefaults();
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        defaults.sync();
    }

    // Starts pemo, then a second launch that shows its main window; returns pemo's process id.
    qint64 openMainWindow(PemoProcess &pemo)
    {
        if (!pemo.process().waitForStarted(waitMs)) {
            ADD_FAILURE() << pemo.tail();
            return 0;
        }
        if (!QTest::qWaitFor([] { return trayIcon().has_value(); }, waitMs)) {
            ADD_FAILURE() << "no tray icon\n" << pemo.tail();
            return 0;
        }
        PemoProcess second(executable, environment);
        EXPECT_TRUE(second.waitForExit()) << second.tail();
        if (!QTest::qWaitFor([] { return topLevelWindow(QSize(960, 540)).has_value(); }, waitMs)) {
            ADD_FAILURE() << "no main window\n" << pemo.tail();
            return 0;
        }
        return pemo.process().processId();
    }
};

} // namespace

TEST_F(PemoMainWindowXvfbTest, ANewUserSignsInFromTheMainWindowAndIsLedToTheIntake)
{
    const QString email = QStringLiteral("new.user@example.test");
    const QString password = QStringLiteral("correct horse battery");
    auth.addUser(email, password);
    prepareNewUser();

    PemoProcess pemo(executable, environment);
    const qint64 pid = openMainWindow(pemo);
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(QTest::qWaitFor([pid] { return LiveAccessibility::shows(pid, QStringLiteral("Let's sign you in.")); },
                                waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n" << pemo.tail();
    EXPECT_TRUE(LiveAccessibility::shows(pid, QStringLiteral("Home")));

    // The e-mail input has the focus; Return moves on to the password, and Return there signs in.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), email});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), password});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([this] { return auth.tokenRequestCount(QStringLiteral("password")) >= 1; }, waitMs))
        << pemo.tail();
    const RecordedRequest grant = auth.requests(QStringLiteral("/auth/v1/token")).first();
    EXPECT_EQ(QJsonDocument::fromJson(grant.body).object().value(QStringLiteral("email")).toString(), email);

    // Signed in, the next step is the intake: it takes the whole window, sidebar included.
    EXPECT_TRUE(QTest::qWaitFor(
        [pid] { return LiveAccessibility::shows(pid, QStringLiteral("What should Pemo call you?")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n" << pemo.tail();
    EXPECT_FALSE(LiveAccessibility::shows(pid, QStringLiteral("Home")));
    EXPECT_FALSE(LiveAccessibility::shows(pid, QStringLiteral("Let's sign you in.")));
    EXPECT_EQ(auth.tokenRequestCount(QStringLiteral("password")), 1) << "one Return, one sign-in";
    EXPECT_FALSE(pemo.output().contains(password)) << "the password never reaches the log";

    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
}

TEST_F(PemoMainWindowXvfbTest, ANewUserSignsInWithGoogleInTheBrowserAndIsLedToTheIntake)
{
    if (const std::string why = XvfbDesktop::missing({ "curl", "gio" }); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // The user's browser; its callback reaches pemo through the desktop entry pemo registered, as a second launch.
    const auto browser = InstalledPemo::FakeBrowser::install(scratch.path() + QStringLiteral("/browser"), &environment);

    const QString email = QStringLiteral("google.user@example.test");
    auth.setProviderAccount(email);
    prepareNewUser();

    PemoProcess pemo(executable, environment);
    const qint64 pid = openMainWindow(pemo);
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [pid] { return LiveAccessibility::shows(pid, QStringLiteral("Continue with Google")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    clickShown(pid, QStringLiteral("Continue with Google"));
    ASSERT_FALSE(HasFatalFailure());

    // The browser shows the service's authorize page for Google, with an S256 challenge.
    QStringList pages;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pages = browser.pages();
            return !pages.isEmpty();
        },
        waitMs))
        << pemo.tail();
    const QUrl page(pages.first());
    EXPECT_EQ(page.adjusted(QUrl::RemoveQuery), auth.baseUrl().resolved(QUrl(QStringLiteral("/auth/v1/authorize"))));
    EXPECT_EQ(QUrlQuery(page).queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    EXPECT_EQ(
        QUrlQuery(page).queryItemValue(QStringLiteral("code_challenge_method")).toLower(), QStringLiteral("s256"));

    // Meanwhile the window says where to go on, and offers Cancel (a browser tab's closing cannot be seen).
    EXPECT_TRUE(QTest::qWaitFor(
        [pid] {
            return LiveAccessibility::shows(pid, QStringLiteral("Finish signing in with Google in your browser."));
        },
        waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    EXPECT_TRUE(LiveAccessibility::shows(pid, QStringLiteral("Cancel")));

    // The user signs in at Google; the callback comes back through a second launch and is exchanged once.
    browser.finish();
    EXPECT_TRUE(QTest::qWaitFor(
        [pid] { return LiveAccessibility::shows(pid, QStringLiteral("What should Pemo call you?")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    EXPECT_FALSE(LiveAccessibility::shows(pid, QStringLiteral("Let's sign you in.")));
    EXPECT_EQ(codeExchanges(), 1) << pemo.tail();
    EXPECT_EQ(pages.size(), 1);
    EXPECT_EQ(auth.tokenRequestCount(QStringLiteral("password")), 0);
    // Neither the code nor the tokens it was exchanged for reach the log.
    const QString output = pemo.output();
    for (const QString &secret : auth.secretsSeen()) {
        EXPECT_FALSE(output.contains(secret)) << "logged: " << secret.toStdString();
    }
    EXPECT_FALSE(output.contains(QStringLiteral("auth-callback?"))) << pemo.tail();

    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
}

namespace {

// The intake walked through by a new user, with the keyboard and the mouse, in the language chosen on its second
// step; after each answer the settings file holds it under the account's key.
class PemoIntakeXvfbTest : public PemoMainWindowXvfbTest
{
protected:
    struct Walk {
        QString startLanguage; // the application's before the intake
        QString card; // the language card chosen
        QString chosenLanguage; // its raw value
        QStringList titles; // of steps 3 to 7, in the chosen language
        QString next;
        QString other;
        QString save;
        QString home;
    };

    // The draft stored for `email`, as the application wrote it.
    QJsonObject storedDraft(const QString &email)
    {
        const std::optional<QByteArray> bytes
            = applicationDefaults().data(QStringLiteral("pemoOnboardingIntakeDraft.") + email);
        return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
    }

    bool waitForDraft(const QString &email, const std::function<bool(const QJsonObject &)> &holds)
    {
        return QTest::qWaitFor([&] { return holds(storedDraft(email)); }, waitMs);
    }

    // Clicks the largest showing object of that name (a card rather than a pill of the same title).
    void click(qint64 pid, const QString &name)
    {
        QRect target;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const LiveAccessibility::Node &node : LiveAccessibility::showingNodes(pid)) {
                    if (node.name == name && node.frame.width() * node.frame.height()
                            > target.width() * target.height()) {
                        target = node.frame;
                    }
                }
                return !target.isEmpty();
            },
            waitMs))
            << name.toStdString() << "\n" << LiveAccessibility::describe(pid).toStdString();
        clickAt(target.center());
    }

    // Waits for a step's title, and for the step before it to have left.
    void waitForStep(qint64 pid, const QString &title, const QString &previous = QString())
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return LiveAccessibility::shows(pid, title)
                    && (previous.isEmpty() || !LiveAccessibility::shows(pid, previous));
            },
            waitMs))
            << title.toStdString() << "\n" << LiveAccessibility::describe(pid).toStdString();
        QTest::qWait(400); // the new content has risen into place
    }

    void walk(const Walk &walk)
    {
        const QString email = QStringLiteral("new.user@example.test");
        const QString password = QStringLiteral("correct horse battery");
        auth.addUser(email, password);
        UserDefaults defaults = applicationDefaults();
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), walk.startLanguage);
        defaults.sync();

        PemoProcess pemo(executable, environment);
        const qint64 pid = openMainWindow(pemo);
        ASSERT_NE(pid, 0);
        const bool english = walk.startLanguage == QLatin1String("english");
        const QString signIn = english ? QStringLiteral("Let's sign you in.") : QStringLiteral("Vamos a iniciar sesión.");
        ASSERT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, signIn); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString() << "\n" << pemo.tail();
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), email});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), password});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});

        // The name: the field has the focus, Return goes on.
        const QString nameTitle
            = english ? QStringLiteral("What should Pemo call you?") : QStringLiteral("¿Cómo debería llamarte Pemo?");
        waitForStep(pid, nameTitle);
        ASSERT_FALSE(HasFatalFailure()) << pemo.tail();
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Ada")});
        EXPECT_TRUE(waitForDraft(email, [](const QJsonObject &draft) {
            return draft.value(QStringLiteral("preferredName")) == QStringLiteral("Ada");
        })) << pemo.tail();
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});

        // The language: the questionnaire switches to it at once.
        const QString languageTitle = english ? QStringLiteral("What language should Pemo start in?")
                                              : QStringLiteral("¿En qué idioma debería empezar Pemo?");
        waitForStep(pid, languageTitle, nameTitle);
        click(pid, walk.card);
        EXPECT_TRUE(waitForDraft(email, [&](const QJsonObject &draft) {
            return draft.value(QStringLiteral("preferredAssistantLanguageRawValue")) == walk.chosenLanguage;
        })) << pemo.tail();
        EXPECT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, walk.next); }, waitMs));
        click(pid, walk.next);

        waitForStep(pid, walk.titles.at(0));
        click(pid, QStringLiteral("TikTok"));
        EXPECT_TRUE(waitForDraft(email, [](const QJsonObject &draft) {
            return draft.value(QStringLiteral("howDidYouHear")) == QStringLiteral("tiktok");
        })) << pemo.tail();
        click(pid, walk.next);

        waitForStep(pid, walk.titles.at(1), walk.titles.at(0));
        click(pid, walk.next);

        // The goal: "Other" puts the focus into the goal editor.
        waitForStep(pid, walk.titles.at(2), walk.titles.at(1));
        click(pid, walk.other);
        QTest::qWait(300);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Ship it")});
        EXPECT_TRUE(waitForDraft(email, [](const QJsonObject &draft) {
            return draft.value(QStringLiteral("primaryGoal")) == QStringLiteral("Ship it");
        })) << pemo.tail();
        click(pid, walk.next);

        // The sources: toggled on in order, and off again.
        waitForStep(pid, walk.titles.at(3), walk.titles.at(2));
        for (const QString &source : {QStringLiteral("Calendar"), QStringLiteral("Email"), QStringLiteral("Calendar")}) {
            click(pid, source);
            QTest::qWait(200);
        }
        EXPECT_TRUE(waitForDraft(email, [](const QJsonObject &draft) {
            return draft.value(QStringLiteral("selectedContextSources")).toArray() == QJsonArray{QStringLiteral("email")};
        })) << QJsonDocument(storedDraft(email)).toJson().toStdString();
        click(pid, walk.next);

        waitForStep(pid, walk.titles.at(4), walk.titles.at(3));
        click(pid, QStringLiteral("Playful"));
        EXPECT_TRUE(waitForDraft(email, [](const QJsonObject &draft) {
            return draft.value(QStringLiteral("selectedPersonalityPresetRawValue")) == QStringLiteral("playful");
        })) << pemo.tail();
        const QJsonObject answers = storedDraft(email);
        EXPECT_EQ(answers.value(QStringLiteral("preferredName")).toString(), QStringLiteral("Ada"));
        EXPECT_EQ(answers.value(QStringLiteral("howDidYouHear")).toString(), QStringLiteral("tiktok"));

        // Save: the intake is done for this installation, the account's draft is gone, the home tab shows.
        click(pid, walk.save);
        EXPECT_TRUE(QTest::qWaitFor([&] { return LiveAccessibility::shows(pid, walk.home); }, waitMs))
            << LiveAccessibility::describe(pid).toStdString() << "\n" << pemo.tail();
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return applicationDefaults().boolean(QStringLiteral("hasCompletedRedesignOnboarding")); }, waitMs));
        EXPECT_FALSE(applicationDefaults().contains(QStringLiteral("pemoOnboardingIntakeDraft.") + email));
        EXPECT_EQ(applicationDefaults().string(QStringLiteral("selectedAssistantLanguageOption")), walk.chosenLanguage);
        EXPECT_EQ(applicationDefaults().string(QStringLiteral("selectedPersonalityPreset")), QStringLiteral("playful"));

        pemo.process().terminate();
        ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
        EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
    }
};

// A returning user, signed in and past the intake, with the main window open and read over the accessibility bus;
// speech is recognised on this computer, so a dictation opens the microphone without a transcription service.
class PemoShortcutRecorderXvfbTest : public PemoPushToTalkXvfbTest
{
protected:
    void SetUp() override
    {
        PemoPushToTalkXvfbTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            xdotool({ QStringLiteral("keyup"), QStringLiteral("p"), QStringLiteral("Shift_L"), QStringLiteral("Alt_L"),
                QStringLiteral("Control_L") });
        }
        PemoApplicationXvfbTest::TearDown();
    }

    int dictationStarts(PemoProcess &pemo) { return int(pemo.output().count(QStringLiteral("start requested ("))); }
};

} // namespace

TEST_F(PemoIntakeXvfbTest, ANewUserAnswersTheIntakeInEnglish)
{
    walk({QStringLiteral("latin_american_spanish"),
          QStringLiteral("English"),
          QStringLiteral("english"),
          {QStringLiteral("Where did you hear about Pemo?"), QStringLiteral("How Pemo gets to know you"),
           QStringLiteral("What do you want Pemo to help with?"),
           QStringLiteral("What context should Pemo learn from later?"), QStringLiteral("How should Pemo feel?")},
          QStringLiteral("Continue"),
          QStringLiteral("Other"),
          QStringLiteral("Save setup"),
          QStringLiteral("Home")});
}

TEST_F(PemoIntakeXvfbTest, ANewUserAnswersTheIntakeInSpanish)
{
    walk({QStringLiteral("english"),
          QStringLiteral("Español"),
          QStringLiteral("latin_american_spanish"),
          {QStringLiteral("¿Dónde escuchaste sobre Pemo?"), QStringLiteral("Cómo Pemo te va conociendo"),
           QStringLiteral("¿Con qué quieres que te ayude Pemo?"),
           QStringLiteral("¿De qué contexto debería aprender luego?"), QStringLiteral("¿Cómo debería sentirse Pemo?")},
          QStringLiteral("Continuar"),
          QStringLiteral("Otro"),
          QStringLiteral("Guardar configuración"),
          QStringLiteral("Inicio")});
}

TEST_F(PemoShortcutRecorderXvfbTest, AShortcutRecordedInTheSettingsTabIsTheOneThatStartsDictation)
{
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("800") });
    const QString code = prepareReturningUserSigningIn();
    UserDefaults defaults = applicationDefaults();
    defaults.setBoolean(QStringLiteral("hasCompletedRedesignOnboarding"), true);
    defaults.sync();
    PemoProcess pemo(executable, environment, { QStringLiteral("pemo://auth-callback?code=") + code });
    ASSERT_TRUE(pemo.process().waitForStarted(waitMs)) << pemo.tail();
    const qint64 pid = pemo.process().processId();
    ASSERT_TRUE(QTest::qWaitFor([this] { return codeExchanges() == 1; }, waitMs)) << pemo.tail();
    // Ready for push-to-talk: the buddy follows the pointer.
    ASSERT_TRUE(QTest::qWaitFor([] { return ScreenPixels::showsBuddyBlue(QRect(300, 800, 80, 80)); }, waitMs))
        << pemo.tail();

    // The main window (a second launch brings it), its settings tab, "Edit", then Control+Shift+P.
    {
        PemoProcess second(executable, environment);
        EXPECT_TRUE(second.waitForExit()) << second.tail();
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return topLevelWindow(QSize(960, 540)).has_value(); }, waitMs)) << pemo.tail();
    clickShown(pid, QStringLiteral("Settings"));
    ASSERT_FALSE(HasFatalFailure());
    clickShown(pid, QStringLiteral("Edit"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([pid] { return LiveAccessibility::shows(pid, QStringLiteral("Cancel")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+p") });
    ASSERT_TRUE(
        QTest::qWaitFor([pid] { return LiveAccessibility::shows(pid, QStringLiteral("ctrl + shift + p")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n"
        << pemo.tail();
    EXPECT_TRUE(LiveAccessibility::shows(pid, QStringLiteral("Edit"))) << "recording ended";
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            const auto stored = applicationDefaults().data(QStringLiteral("pushToTalkShortcutConfiguration"));
            return stored
                && QJsonDocument::fromJson(*stored).object()
                == QJsonObject({ { QStringLiteral("modifierFlagsRawValue"), 0x60000 },
                    { QStringLiteral("keyCode"), 35 }, { QStringLiteral("keyDisplay"), QStringLiteral("p") } });
        },
        waitMs))
        << "stored as the global monitor reads it";
    // The recording's own key press may reach the global monitor after the new shortcut was stored (the monitor is
    // not paused while recording); whatever it started ends with the keys let go.
    QTest::qWait(500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hasSoundStream(QStringLiteral("source-outputs"), pid); }, waitMs))
        << pemo.tail();
    const int startsBefore = dictationStarts(pemo);

    // The old Control+Alt chord, held as long as a question takes to begin, starts nothing any more.
    xdotool({ QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("Alt_L") });
    QTest::qWait(1500);
    EXPECT_FALSE(hasSoundStream(QStringLiteral("source-outputs"), pid));
    xdotool({ QStringLiteral("keyup"), QStringLiteral("Alt_L"), QStringLiteral("Control_L") });

    // The new one, in the same run, opens the microphone.
    xdotool({ QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("Shift_L"), QStringLiteral("p") });
    EXPECT_TRUE(QTest::qWaitFor([&] { return hasSoundStream(QStringLiteral("source-outputs"), pid); }, waitMs))
        << "the microphone is recording\n"
        << pemo.tail();
    xdotool({ QStringLiteral("keyup"), QStringLiteral("p"), QStringLiteral("Shift_L"), QStringLiteral("Control_L") });

    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
    // Its whole log read: of the two chords, only the new one started a dictation.
    EXPECT_EQ(dictationStarts(pemo), startsBefore + 1) << pemo.tail();
}

namespace {

// A returning user's main window with the feedback form service configured.
class PemoSheetsXvfbTest : public PemoMainWindowXvfbTest
{
protected:
    PemoSheetsXvfbTest()
    {
        formStarted = form.start();
        infoOverrides.insert(QStringLiteral("FeedbackFormURL"), form.formUrl().toString());
    }

    // Clicks the middle of what the screen reader calls `name`, once it shows.
    void clickOn(qint64 pid, const QString &name)
    {
        std::optional<QRect> frame;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (frame = LiveAccessibility::frameOf(pid, name)).has_value() && !frame->isEmpty(); }, waitMs))
            << name.toStdString() << "\n" << LiveAccessibility::describe(pid).toStdString();
        clickAt(frame->center());
    }

    FakeFeedbackFormServer form;
    bool formStarted = false;
};

} // namespace

TEST_F(PemoSheetsXvfbTest, AUserSendsFeedbackFromHomeThenOpensAndClosesTheTerms)
{
    ASSERT_TRUE(formStarted);
    const QString code = prepareReturningUserSigningIn();
    UserDefaults defaults = applicationDefaults();
    defaults.setBoolean(QStringLiteral("hasCompletedRedesignOnboarding"), true);
    defaults.sync();

    PemoProcess pemo(executable, environment, {QStringLiteral("pemo://auth-callback?code=") + code});
    const qint64 pid = openMainWindow(pemo);
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return codeExchanges() == 1; }, waitMs)) << pemo.tail();

    // Home, ready: the feedback card opens the sheet, where the user writes and sends.
    clickOn(pid, QStringLiteral("Got feedback?"));
    ASSERT_TRUE(QTest::qWaitFor([pid] { return LiveAccessibility::shows(pid, QStringLiteral("Tell us")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString() << "\n" << pemo.tail();
    clickOn(pid, QStringLiteral("Tell us what happened or what you'd like to see..."));
    const QString message = QStringLiteral("The buddy waved twice");
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), message});
    // Return in the e-mail field neither sends nor closes.
    clickOn(pid, QStringLiteral("Your email (optional)"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QTest::qWait(500);
    EXPECT_TRUE(form.requests().isEmpty());
    EXPECT_TRUE(LiveAccessibility::shows(pid, QStringLiteral("Tell us")));
    clickOn(pid, QStringLiteral("Send"));
    ASSERT_TRUE(form.waitForRequests(1, waitMs)) << pemo.tail();
    const QJsonObject sent = form.lastSubmission();
    EXPECT_EQ(sent.value(QStringLiteral("message")).toString(), message);
    EXPECT_EQ(sent.value(QStringLiteral("category")).toString(), QStringLiteral("idea"));
    EXPECT_EQ(sent.value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.test"));
    EXPECT_EQ(sent.value(QStringLiteral("currentTab")).toString(), QStringLiteral("home"));
    ASSERT_TRUE(QTest::qWaitFor([pid] { return LiveAccessibility::shows(pid, QStringLiteral("Thanks")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    clickOn(pid, QStringLiteral("Done"));
    EXPECT_TRUE(QTest::qWaitFor([pid] { return !LiveAccessibility::shows(pid, QStringLiteral("Thanks")); }, waitMs));

    // The sidebar's legal button opens the terms; their close button closes them.
    clickOn(pid, QStringLiteral("Legal & info"));
    ASSERT_TRUE(QTest::qWaitFor(
        [pid] { return LiveAccessibility::shows(pid, QStringLiteral("Pemo terms and use")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    EXPECT_TRUE(LiveAccessibility::shows(pid, QStringLiteral("What Pemo can see")));
    clickOn(pid, QStringLiteral("Close"));
    EXPECT_TRUE(QTest::qWaitFor(
        [pid] { return !LiveAccessibility::shows(pid, QStringLiteral("Pemo terms and use")); }, waitMs))
        << LiveAccessibility::describe(pid).toStdString();
    EXPECT_EQ(form.requests().size(), 1);

    pemo.process().terminate();
    ASSERT_TRUE(pemo.waitForExit()) << pemo.tail();
    EXPECT_EQ(pemo.process().exitCode(), 0) << pemo.tail();
}
