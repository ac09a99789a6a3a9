/*
 * Supports end-to-end tests on X. It checks for tools and a compositor, drives the pointer with
 * xdotool, runs openbox as a window manager, and starts a private Xvfb server with an optional
 * compositor. Readiness is judged by X selections on screen 0: a compositor owns _NET_WM_CM_S0 and
 * a window manager owns WM_S0. PrivateDesktop can rerun the current test as a child process on its
 * own display, with a named variable set in the child's environment.
 */
#include "support/XvfbDesktop.h"

#include "platform/linux/XcbReply.h"

#include <QAudioDevice>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <xcb/xcb.h>

namespace XvfbDesktop {

namespace {

bool compositorRunsOn(const char *display)
{
    xcb_connection_t *xcb = xcb_connect(display, nullptr);
    static constexpr char name[] = "_NET_WM_CM_S0";
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, sizeof(name) - 1, name), nullptr));
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        atom ? xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, atom->atom), nullptr) : nullptr);
    // A compositing manager owns this selection while it runs; no atom or no owner counts as none
    // running.
    const bool runs = owner && owner->owner != XCB_WINDOW_NONE;
    xcb_disconnect(xcb);
    return runs;
}

} // namespace

bool compositorRuns()
{
    return compositorRunsOn(nullptr);
}

std::string missing(std::initializer_list<const char *> tools)
{
    // Returns why the test should skip, or an empty string when there is an X server and every
    // tool is present.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return "needs an X server (run under scripts/xvfb-suite)";
    }
    for (const char *tool : tools) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            return std::string("needs ") + tool;
        }
    }
    return {};
}

void xdotool(const QStringList &arguments)
{
    // A fatal assertion here returns only from this helper; the caller goes on unless it checks
    // for a fatal failure.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(u' ').toStdString();
}

void click(QPoint point, int button)
{
    // Moves the pointer to the point in screen coordinates, then presses and releases the button,
    // which xdotool numbers from 1 for the left button.
    xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
        QStringLiteral("click"), QString::number(button) });
}

bool hasVirtualMicrophone()
{
    return !qEnvironmentVariableIsEmpty("PEMO_TEST_SPEECH_WAV") && !QMediaDevices::defaultAudioInput().isNull();
}

namespace {

// Asked to end first, then made to.
void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    // terminate sends SIGTERM; if the process is still running after 5 seconds, kill sends
    // SIGKILL.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Whether a window manager holds the screen's manager selection (ICCCM), as openbox does once it runs.
bool screenIsManaged()
{
    // Opens its own short-lived connection on each call, so it can be polled from qWaitFor.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    bool managed = false;
    if (!xcb_connection_has_error(connection)) {
        static const char name[] = "WM_S0";
        xcb_intern_atom_reply_t *atom
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t *owner
                = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            managed = owner && owner->owner != XCB_NONE;
            std::free(owner);
            std::free(atom);
        }
    }
    xcb_disconnect(connection);
    return managed;
}

} // namespace

WindowManager::WindowManager(const QString &configuration)
{
    m_process.setProgram(QStringLiteral("openbox"));
    QStringList arguments { QStringLiteral("--sm-disable") };
    if (!configuration.isEmpty()) {
        arguments << QStringLiteral("--config-file") << configuration;
    }
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // A test that dies without its destructors must not leave the suite's later tests a managed screen.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        return;
    }
    // m_isRunning stays false if openbox doesn't start within 5 seconds or doesn't take the
    // selection within 10.
    m_isRunning = QTest::qWaitFor([] { return screenIsManaged(); }, 10000);
}

WindowManager::~WindowManager()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    endProcess(m_process);
    // The next test starts on an unmanaged screen again.
    [[maybe_unused]] const bool released = QTest::qWaitFor([] { return !screenIsManaged(); }, 5000);
}

PrivateDesktop::PrivateDesktop(const QStringList &compositor, QSize screen, const QStringList &serverArguments)
{
    const auto endWithUs = [] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    };
    m_server.setChildProcessModifier(endWithUs);
    // -displayfd 1 makes Xvfb pick a free display number and write it to standard output; a 1280
    // by 800 screen becomes 1280x800x24, with 24-bit colour.
    m_server.start(QStringLiteral("Xvfb"),
        QStringList { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
            QStringLiteral("tcp"), QStringLiteral("+extension"), QStringLiteral("MIT-SHM") }
            + serverArguments);
    if (!m_server.waitForStarted(5000)) {
        return;
    }
    // It writes the number once it accepts connections.
    QByteArray written;
    (void)QTest::qWaitFor(
        [&] {
            written += m_server.readAllStandardOutput();
            // Stops at the first newline or when Xvfb exits, whichever comes first, within 20
            // seconds.
            return written.contains('\n') || m_server.state() == QProcess::NotRunning;
        },
        20000);
    bool ok = false;
    const int number = written.trimmed().toInt(&ok);
    if (!ok || m_server.state() != QProcess::Running) {
        return;
    }
    // An output of 5 becomes display :5.
    const QByteArray display = ":" + QByteArray::number(number);
    if (!compositor.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        // The compositor connects to the new server, not to the one the tests run under.
        m_compositor.setProcessEnvironment(environment);
        m_compositor.setChildProcessModifier(endWithUs);
        m_compositor.setStandardOutputFile(QProcess::nullDevice());
        m_compositor.setStandardErrorFile(QProcess::nullDevice());
        // The first element is the program and the rest are its arguments.
        m_compositor.start(compositor.first(), compositor.mid(1));
        if (!m_compositor.waitForStarted(5000)
            || !QTest::qWaitFor([&] { return compositorRunsOn(display.constData()); }, 20000)) {
            return;
        }
    }
    // m_display is set only when everything started, so runCallingTestHere treats an empty
    // m_display as a failed start.
    m_display = display;
}

PrivateDesktop::~PrivateDesktop()
{
    end();
}

void PrivateDesktop::end()
{
    // The compositor ends before the server it is connected to.
    endProcess(m_compositor);
    endProcess(m_server);
}

void PrivateDesktop::runCallingTestHere(const char *childVariable, const QString &value) const
{
    ASSERT_FALSE(m_display.isEmpty()) << "the private X server or its compositor did not start";
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(childVariable), value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Reruns this test binary filtered to the current test, so the same test body runs on the
    // private display.
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=%1.%2")
                .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name())) });
    // The child gets up to 100 seconds and is then killed, so a stuck child can't hang the suite.
    const bool finished = child.waitForFinished(100000);
    if (!finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    const std::string output = child.readAll().toStdString();
    EXPECT_TRUE(finished) << "the test did not finish on the private desktop: " << output;
    // The merged output is attached to each failure so that the child's own messages show.
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << output;
}

} // namespace XvfbDesktop
