#pragma once

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QStringList>

#include <initializer_list>
#include <string>

// The desktop that scripts/xvfb-suite provides to the end-to-end tests.
namespace XvfbDesktop {

// Why a test cannot run here: there is no X server, or one of `tools` is not installed. Empty when it can.
std::string missing(std::initializer_list<const char *> tools = {});

// Runs xdotool with `arguments`; a failure fails the calling test.
void xdotool(const QStringList &arguments);
// Moves the pointer to `point` (screen coordinates) and clicks `button` there, as the user's mouse would.
void click(QPoint point, int button = 1);

// Whether a compositing manager runs on the X server (owns _NET_WM_CM_S0).
bool compositorRuns();

// Whether the suite's sound server with its virtual microphone and the spoken sample are here.
bool hasVirtualMicrophone();

// A window manager (openbox) on the desktop for as long as this object lives, for the tests that need windows to
// be managed (minimised, restored, activated). The rest of the suite runs without one. Ends the process it started.
class WindowManager
{
public:
    // `configuration`: an openbox configuration file to use instead of the system's.
    explicit WindowManager(const QString &configuration = {});
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    // True once it manages the screen.
    bool isRunning() const { return m_isRunning; }

private:
    QProcess m_process;
    bool m_isRunning = false;
};

// An X server of one test's own (Xvfb, on a display number it picks itself, so that no other server's number is
// taken), with the compositing manager `compositor` names (a command line; none when empty) running there before it
// is handed over; `serverArguments` go to the server (an extension turned off). Everything it started ends with the
// object.
class PrivateDesktop
{
public:
    explicit PrivateDesktop(
        const QStringList &compositor = {}, QSize screen = QSize(640, 480), const QStringList &serverArguments = {});
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop &) = delete;
    PrivateDesktop &operator=(const PrivateDesktop &) = delete;

    // ":N"; empty when the server or its compositor did not start.
    QByteArray display() const { return m_display; }
    QString name() const { return QString::fromLatin1(m_display); }
    // Ends the server, as a session's X server ends under the programs it shows.
    void end();

    // Runs the calling test again in a child process of this test binary on this desktop, with `childVariable` set
    // to `value` (the child tells itself by it); the child's failures and output become the caller's.
    void runCallingTestHere(const char *childVariable, const QString &value = QStringLiteral("1")) const;

private:
    QProcess m_server;
    QProcess m_compositor;
    QByteArray m_display;
};

} // namespace XvfbDesktop
