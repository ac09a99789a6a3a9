#include "app/PemoApplicationXvfbTest.h"

#include "account/AuthClientFactory.h"
#include "account/PKCE.h"
#include "app/MenuBarPanelManager.h"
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

namespace PemoOnScreen {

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

// One line of `xwininfo -root -tree`:  0x1e00003 "Pemo": ("pemo" "Pemo")  22x22+0+0  +1898+1
// (positions are printed as "+%d", so a negative one reads "+-1").
const QRegularExpression treeLine(QStringLiteral(
    R"re(^(\s*)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((.*)\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)re"));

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

} // namespace PemoOnScreen

namespace {

std::optional<XWindow> panelWindow()
{
    return topLevelWindow(QSize(MenuBarPanelManager::panelWidth, 0));
}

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
    // Signed in: the exchange answered and its verifier is gone from the settings on disk.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !applicationDefaults().data(verifierKey()).has_value(); }, waitMs))
        << pemo.tail();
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
    const auto shownPrompts = [] {
        return run(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                QStringLiteral("gcr-prompter") })
            .trimmed();
    };
    const QString prompts = shownPrompts();
    if (prompts.isEmpty()) {
        return false;
    }
    // The prompt holds the keyboard, so the key reaches it; it goes before the next one is looked for.
    xdotool({ QStringLiteral("key"), QStringLiteral("Escape") });
    (void)QTest::qWaitFor([&] { return shownPrompts() != prompts; }, 10000);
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

// A keyring that keeps no session of the application (an earlier test may have left one).
void forgetKeyringSession()
{
    KeychainSecretStore store(QString::fromLatin1(AuthClientFactory::keychainServiceIdentifier));
    QCoro::waitFor(store.remove(QString::fromLatin1(AuthClientFactory::sessionStorageKey)));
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

namespace {

// The settings hold the fingerprint of a session (written to disk just before the session goes to the keyring).
bool sessionFingerprintSaved(const QString &settings)
{
    static const QRegularExpression fingerprint(QStringLiteral("-fingerprint=(?!signed-out)\\S"));
    QFile file(settings);
    return file.open(QIODevice::ReadOnly) && fingerprint.match(QString::fromUtf8(file.readAll())).hasMatch();
}

} // namespace

// Every way the process is ended from outside, right after a sign-in whose session is on its way to the keyring: each
// ends through Pemo's own end, the session in the keyring and the settings on disk, with its status and log line.
// SIGTERM, SIGINT and SIGHUP end it as Quit does; SIGPIPE, sent or met when the reader of Pemo's output goes away,
// ends nothing; the display going away ends it without the display, with status 1.
TEST_F(PemoApplicationXvfbTest, EveryWayTheProcessIsEndedRightAfterASignInKeepsTheSession)
{
    enum class End { signals, outputReaderGone, displayGone };
    const struct {
        const char *name;
        End end;
        std::vector<int> signals; // sent in turn
        int status;
        QString line; // what the log says of the end; empty where nobody reads it
        bool startAgain = false;
    } endings[] = {
        { "SIGTERM, as the desktop ends the session", End::signals, { SIGTERM }, 0,
            QStringLiteral("🎯 Pemo: ending on SIGTERM") },
        { "SIGINT, Control+C", End::signals, { SIGINT }, 0, QStringLiteral("🎯 Pemo: ending on SIGINT") },
        { "SIGHUP, its terminal closed", End::signals, { SIGHUP }, 0, QStringLiteral("🎯 Pemo: ending on SIGHUP"),
            true },
        { "SIGPIPE, which ends nothing, then SIGTERM", End::signals, { SIGPIPE, SIGTERM }, 0,
            QStringLiteral("🎯 Pemo: ending on SIGTERM") },
        { "the reader of its output gone (pemo 2>&1 | head -3), then SIGTERM", End::outputReaderGone, { SIGTERM }, 0,
            {} },
        { "the display gone", End::displayGone, {}, 1,
            QStringLiteral("⚠️ Pemo: the connection to the display was lost") },
    };
    for (const auto &ending : endings) {
        SCOPED_TRACE(ending.name);
        QFile::remove(applicationDefaults().filePath());
        const QString code = prepareReturningUserSigningIn();
        const QString settings = applicationDefaults().filePath();
        forgetKeyringSession();
        ASSERT_FALSE(keyringSession().has_value());

        QProcessEnvironment started = environment;
        std::optional<XvfbDesktop::PrivateDesktop> display;
        if (ending.end == End::displayGone) {
            display.emplace();
            ASSERT_FALSE(display->name().isEmpty()) << "no second X server";
            started.insert(QStringLiteral("DISPLAY"), display->name());
        }
        std::unique_ptr<PemoProcess> pemo;
        QProcess piped;
        QProcess head;
        QProcess *process = nullptr;
        if (ending.end == End::outputReaderGone) {
            piped.setProcessEnvironment(started);
            piped.setProcessChannelMode(QProcess::MergedChannels);
            piped.setStandardOutputProcess(&head);
            head.start(QStringLiteral("head"), { QStringLiteral("-3") });
            piped.start(executable, {});
            process = &piped;
        } else {
            pemo = std::make_unique<PemoProcess>(executable, started);
            process = &pemo->process();
        }
        const auto tail = [&] {
            return pemo ? pemo->tail() : QString::fromUtf8(head.readAllStandardOutput()).toStdString();
        };
        // Running, and the one instance: a later launch hands its callback over.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return pemo ? pemo->output().contains(QStringLiteral("🎯 Pemo: Starting"))
                            : head.state() == QProcess::NotRunning;
            },
            waitMs))
            << tail();
        if (ending.end == End::outputReaderGone) {
            const QString firstLines = QString::fromUtf8(head.readAllStandardOutput());
            EXPECT_EQ(firstLines.count(u'\n'), 3) << firstLines.toStdString();
            EXPECT_TRUE(firstLines.contains(QStringLiteral("🎯 Pemo: Starting"))) << firstLines.toStdString();
        }
        const int exchanges = codeExchanges();
        {
            QProcess callback;
            callback.setProcessEnvironment(started);
            callback.start(executable, { QStringLiteral("pemo://auth-callback?code=") + code });
            ASSERT_TRUE(callback.waitForFinished(waitMs));
            ASSERT_EQ(callback.exitCode(), 0) << "handed over to the running Pemo";
        }
        // Signed in: the session's fingerprint is on disk and the session on its way to the keyring. It ends at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sessionFingerprintSaved(settings); }, waitMs)) << tail();
        for (const int signal : ending.signals) {
            ASSERT_EQ(::kill(pid_t(process->processId()), signal), 0);
        }
        if (display) {
            display->end();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return process->state() == QProcess::NotRunning; }, waitMs)) << tail();

        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << "not killed by a signal\n" << tail();
        EXPECT_EQ(process->exitCode(), ending.status) << (pemo ? pemo->output().toStdString() : tail());
        if (pemo) {
            EXPECT_TRUE(pemo->output().contains(ending.line)) << pemo->tail();
            EXPECT_TRUE(pemo->output().contains(QStringLiteral("🎯 Pemo: Quit"))) << pemo->output().toStdString();
        }
        EXPECT_EQ(codeExchanges(), exchanges + 1);
        EXPECT_TRUE(keyringSession().has_value()) << "the keyring's write was waited for";
        EXPECT_FALSE(applicationDefaults().data(verifierKey()).has_value()) << "the exchange used it up";

        if (ending.startAgain) {
            PemoProcess again(executable, environment);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return again.output().contains(QStringLiteral("restored the saved session")); }, waitMs))
                << again.tail();
            ::kill(pid_t(again.process().processId()), SIGTERM);
            ASSERT_TRUE(again.waitForExit()) << again.tail();
        }
    }
}
