#pragma once

#include <QPoint>
#include <QProcess>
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

// A second, bare X server (no tray, no window manager, no compositor) for as long as this object lives, or until end().
class BareDisplay
{
public:
    BareDisplay();
    ~BareDisplay();
    BareDisplay(const BareDisplay &) = delete;
    BareDisplay &operator=(const BareDisplay &) = delete;

    // Its DISPLAY (":171"); empty when no server could be started.
    const QString &name() const { return m_name; }
    // Ends the server, as a session's X server ends under the programs it shows.
    void end();

private:
    QProcess m_server;
    QString m_name;
};

} // namespace XvfbDesktop
