#include "support/XvfbDesktop.h"

#include "platform/linux/XcbReply.h"

#include <QAudioDevice>
#include <QFileInfo>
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

bool compositorRuns()
{
    xcb_connection_t *xcb = xcb_connect(nullptr, nullptr);
    static constexpr char name[] = "_NET_WM_CM_S0";
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, sizeof(name) - 1, name), nullptr));
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        atom ? xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, atom->atom), nullptr) : nullptr);
    const bool runs = owner && owner->owner != XCB_WINDOW_NONE;
    xcb_disconnect(xcb);
    return runs;
}

std::string missing(std::initializer_list<const char *> tools)
{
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
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(u' ').toStdString();
}

void click(QPoint point, int button)
{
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
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Whether a window manager holds the screen's manager selection (ICCCM), as openbox does once it runs.
bool screenIsManaged()
{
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

BareDisplay::BareDisplay()
{
    for (int number = 170; number < 200 && m_name.isEmpty(); ++number) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
            || QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
            continue;
        }
        const QString name = QStringLiteral(":%1").arg(number);
        m_server.start(QStringLiteral("Xvfb"),
            { name, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        const auto answers = [&name] {
            QProcess probe;
            probe.setStandardOutputFile(QProcess::nullDevice());
            probe.setStandardErrorFile(QProcess::nullDevice());
            probe.start(QStringLiteral("xdpyinfo"), { QStringLiteral("-display"), name });
            return probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
        };
        if (m_server.waitForStarted(5000) && QTest::qWaitFor(answers, 10000)) {
            m_name = name;
        } else {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

BareDisplay::~BareDisplay()
{
    end();
}

void BareDisplay::end()
{
    endProcess(m_server);
}

} // namespace XvfbDesktop
