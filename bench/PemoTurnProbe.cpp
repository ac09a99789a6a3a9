// Helper of bench/pemo-turn, not a Google Benchmark: drives whole push-to-talk turns of the installed pemo from
// outside the process and times what a person feels, each against a reference taken in the same run:
//   key-down -> pemo's recording stream exists           (reference: parecord's stream opening)
//   key release -> the "/chat" request arrives
//   "/tts" answered -> pemo's playback stream exists      (reference: paplay's stream opening)
//   "/chat" answered -> the buddy moves off its resting spot, leaves the pointer, and shows at the named point
//   the buddy on the screen from the key-down to its arrival at the point: frames without it before the take-off
//   and in the flight, and the longest time between two looks at it (a thread of its own looks after every change
//   the X server reports round the buddy's window and at least every 8 ms, whatever the probe's main thread does)
//   resident memory (VmRSS of pemo and its children): signed in and idle, peak of the turn, after the turn, 10 s
//   after the reply's playback ended; where pemo's own memory lies (heap, shared-memory segments, libraries, files)
//   when idle and after each turn. After the runs the tray panel is opened and closed: memory 10 s later, then one
//   more turn whose figures are named "after the panel: ...".
//   the longest stall of pemo's main thread in the 300 ms after the recording stream appeared (the first key-down
//   of the process apart from later ones), and from then until the buddy is back (X pings, MainThreadPing.h), raw
//   and net of the X server's round trip, next to the longest one of the same process at rest and, in the same
//   stretches, to the longest one of a minimal Qt program on the same desktop (this probe with
//   --reference-program: the toolkit's own share of a key-down, such as reloading the keymap when the X server
//   announces that the keys now come from another keyboard); where each began goes to the log. The pings rest
//   between turns, so that each key-down comes after a quiet pause.
// PROVIDER=streaming has pemo dictate to the streaming transcription service instead of the on-device recogniser:
// a loopback stand-in that opens each session DELAY ms (default 300) after the socket connects, as a real token
// request and socket opening take, and answers the end of speech with the question's transcript. It adds
//   key-down -> the socket opens, and -> the first audio frame reaches the service (the audio buffered meanwhile)
//   session open -> the first audio frame;  audio held but never received;  audio frames after the end of speech
// Keys are injected with XTest, streams are seen as the sound server announces them (`pactl subscribe`), requests
// as the loopback backend receives them; only the buddy's pixels are polled (every 4 ms, small areas, besides the
// frame tracker's looks round its window).
// With IDLE_WINDOWS set, it first measures what the buddy costs at rest, before any turn: CPU time of pemo, the X
// server (XSERVER_PID) and the compositor (COMPOSITOR_PID) as a share of one core, in windows of IDLE_WINDOW_SECONDS
// (default 10), while the buddy is still, once it is bored, and while the mouse moves (XTest, a person's pace); the
// references are the same desktop before pemo starts, with the mouse resting and moving, and with the mouse moving
// xeyes on it, then bench_PointerReadingReference (pemo's pointer reading alone, nothing drawn).
// Usage (inside the session bench/pemo-turn prepares): bench_PemoTurnProbe <bundle> <runs> <question.wav>
//   <pointX> <pointY> <pauseSeconds>

#include "MainThreadPing.h"
#include "ProbeStatistics.h"
#include "account/AuthClientFactory.h"
#include "account/HostedAuthClient.h"
#include "account/PKCE.h"
#include "core/PropertyList.h"
#include "core/UserDefaults.h"
#include "support/BuddyFrameTracker.h"
#include "support/FakeBackendServer.h"
#include "support/FakeHostedAuthServer.h"
#include "support/FakeStreamingTranscriptionServer.h"
#include "support/ScreenPixels.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

QElapsedTimer clockSinceStart;

double now()
{
    return double(clockSinceStart.nsecsElapsed()) / 1e6;
}

// Runs the event loop until `done` holds or `timeoutMs` passed; whether it holds. QTest::qWaitFor sleeps 10 ms
// between its turns, so whatever a signal timed came up to 10 ms late; here the loop sleeps in the poll itself and
// handles each event as it arrives, and a 4 ms tick asks `done` about what no event announces (the screen).
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(4);
    while (!done()) {
        if (elapsed.elapsed() >= timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void waitMs(int timeoutMs)
{
    (void)waitFor([] { return false; }, timeoutMs);
}

// Resident memory of `pid` and every process below it, in MB.
double residentMegabytes(qint64 pid)
{
    double total = 0;
    std::vector<qint64> pending { pid };
    while (!pending.empty()) {
        const qint64 current = pending.back();
        pending.pop_back();
        QFile status(QStringLiteral("/proc/%1/status").arg(current));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:")) {
                    total += line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
                }
            }
        }
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(current));
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray &child : children.readAll().split(' ')) {
                if (!child.trimmed().isEmpty()) {
                    pending.push_back(child.trimmed().toLongLong());
                }
            }
        }
    }
    return total;
}

// CPU time of `pid`, in seconds: the whole process, threads that have ended included (a sum over the threads alive
// at each reading loses an ended thread's time and can make a window negative). The process's CPU clock counts
// nanoseconds; /proc/<pid>/stat's utime + stime, the fallback, only whole ticks of 10 ms.
double cpuSeconds(qint64 pid)
{
    clockid_t clock;
    timespec time {};
    if (clock_getcpuclockid(pid_t(pid), &clock) == 0 && clock_gettime(clock, &time) == 0) {
        return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // The fields after the command name, which may itself hold spaces: utime and stime are the 12th and 13th.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Moves the pointer with XTest at a person's pace while started: round a circle of 150 px once every 2 s (about
// 470 px/s), 60 steps a second.
class PointerCircle
{
public:
    PointerCircle(Display *display, QPoint centre)
        : m_display(display)
        , m_centre(centre)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double angle = 2 * M_PI * double(m_elapsed.elapsed()) / 2000.0;
            XTestFakeMotionEvent(m_display, -1, m_centre.x() + int(std::lround(150 * std::cos(angle))),
                m_centre.y() + int(std::lround(150 * std::sin(angle))), CurrentTime);
            XFlush(m_display);
        });
    }
    void start()
    {
        m_elapsed.start();
        m_timer.start(1000 / 60);
    }
    void stop() { m_timer.stop(); }

private:
    Display *m_display;
    QPoint m_centre;
    QElapsedTimer m_elapsed;
    QTimer m_timer;
};

// Where the resident memory of `pid` lies, by kind of mapping (MB), from /proc/<pid>/smaps: the heap and other
// anonymous memory, shared-memory segments (the X image buffers of MIT-SHM), libraries, other files. Mappings of
// at least 4 MB are also listed one by one, largest first.
QString memoryBreakdown(qint64 pid)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly)) {
        return {};
    }
    std::map<QString, double> kinds;
    std::vector<std::pair<double, QString>> large;
    QString kind;
    QString name;
    static const QRegularExpression header(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ \\S+ \\S+ \\S+ \\S+\\s*(.*)$"));
    for (const QByteArray &raw : smaps.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (const auto match = header.match(line); match.hasMatch()) {
            name = match.captured(1);
            if (name.isEmpty() || name == QStringLiteral("[heap]")) {
                kind = QStringLiteral("heap and anonymous");
            } else if (name.startsWith(QStringLiteral("/SYSV")) || name.startsWith(QStringLiteral("/memfd:"))
                || name.startsWith(QStringLiteral("/dev/shm/"))) {
                kind = QStringLiteral("shared-memory segments");
            } else if (name.contains(QStringLiteral(".so"))) {
                kind = QStringLiteral("libraries");
            } else if (name.startsWith(u'[')) {
                kind = QStringLiteral("stacks and kernel");
            } else {
                kind = QStringLiteral("other files");
            }
        } else if (line.startsWith(QStringLiteral("Rss:"))) {
            const double megabytes = line.mid(4).trimmed().split(u' ').first().toDouble() / 1024.0;
            kinds[kind] += megabytes;
            if (megabytes >= 4) {
                large.emplace_back(megabytes, name.isEmpty() ? QStringLiteral("(anonymous)") : name);
            }
        }
    }
    QStringList parts;
    for (const auto &[what, megabytes] : kinds) {
        parts.append(QStringLiteral("%1 %2").arg(what).arg(megabytes, 0, 'f', 1));
    }
    std::sort(large.rbegin(), large.rend());
    QStringList mappings;
    for (const auto &[megabytes, what] : large) {
        mappings.append(QStringLiteral("%1 %2").arg(megabytes, 0, 'f', 1).arg(what));
    }
    return parts.join(QStringLiteral(", ")) + QStringLiteral("; mappings of 4 MB and more: ")
        + mappings.join(QStringLiteral(", "));
}

// The sound server's announcements of new streams, with the time each line arrived.
class StreamWatch
{
public:
    StreamWatch()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            const double at = now();
            m_buffer += m_process.readAllStandardOutput();
            qsizetype end;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                const QByteArray line = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                static const QRegularExpression pattern(
                    QStringLiteral("Event '(new|remove)' on (source-output|sink-input) #(\\d+)"));
                const auto match = pattern.match(QString::fromUtf8(line));
                if (match.hasMatch()) {
                    m_events.push_back({ at, match.captured(1), match.captured(2), match.captured(3).toInt() });
                }
            }
        });
        m_process.start(QStringLiteral("pactl"), { QStringLiteral("subscribe") });
        m_process.waitForStarted();
        QTest::qWait(200);
    }
    ~StreamWatch()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    struct Event {
        double at;
        QString kind;
        QString facility;
        int index;
    };
    // The first announcement of `kind` on `facility` (of stream `index`, when given) after `since`, waiting up to
    // `timeoutMs`.
    std::optional<Event> next(
        const QString &kind, const QString &facility, double since, int timeoutMs = 20000, int index = -1)
    {
        std::optional<Event> found;
        (void)waitFor(
            [&] {
                for (const Event &event : m_events) {
                    if (event.at >= since && event.kind == kind && event.facility == facility
                        && (index < 0 || event.index == index)) {
                        found = event;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
    std::vector<Event> m_events;
};

struct Figures {
    std::map<QString, std::vector<double>> series;
    QString prefix; // put before the names of what is measured meanwhile
    void add(const QString &name, double value) { series[prefix + name].push_back(value); }
};

// Whether the buddy has begun to move away from where it rests: its blue shows in `rest` outside the square that
// holds its resting glyph (centred on `centre`, with a few pixels to spare for the flight's growth), before it is
// clear of `rest` altogether. The flight eases out of its resting spot, so this comes a few frames before that.
bool buddyOffItsRestingSpot(const QRect &rest, const QPointF &centre)
{
    QScreen *screen = QGuiApplication::screenAt(rest.center());
    if (!screen) {
        return false;
    }
    const QRect resting(QPoint(int(centre.x()) - 16, int(centre.y()) - 16), QSize(32, 32));
    const QRect local = rest.translated(-screen->geometry().topLeft());
    const QImage image = screen->grabWindow(0, local.x(), local.y(), local.width(), local.height()).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!resting.contains(rest.topLeft() + QPoint(x, y)) && ScreenPixels::isBuddyBlue(image.pixel(x, y))) {
                return true;
            }
        }
    }
    return false;
}

// The longest stall of pemo's main thread since `ping` was last reset, raw (the ping's whole answer) and net of the
// X server's round trip, and the server's longest round trip, as figures named after `stretch`; where each stall
// began (ms after `reference`, taken at the probe's `referenceAt`) and what the ping's answer and the server took
// then go to the log. `whose` names another program pinged the same way, whose stall is a reference (the server's
// round trip is pemo's figure already). With `between`, only the pings sent in that part of the stretch count.
void addLongestStall(Figures &figures, const MainThreadPing &ping, const QString &stretch, const char *reference,
    double referenceAt, int run, const QString &whose = {},
    std::optional<std::pair<MainThreadPing::Clock::time_point, MainThreadPing::Clock::time_point>> between = {})
{
    if (!ping.isRunning()) {
        return;
    }
    const QString stalled = whose.isEmpty()
        ? QStringLiteral("longest main-thread stall %1").arg(stretch)
        : QStringLiteral("ref: %1's longest main-thread stall %2").arg(whose, stretch);
    const auto add = [&](const char *kind, const MainThreadPing::Stall &stall, double milliseconds) {
        const QString name = stalled + QStringLiteral(", %1").arg(QLatin1String(kind));
        figures.add(name + QStringLiteral(" (ms)"), milliseconds);
        const double sentAt
            = now() - std::chrono::duration<double, std::milli>(MainThreadPing::Clock::now() - stall.sentAt).count();
        // The steady clock is the system's monotonic one: a profile taken alongside finds the moment by it.
        std::fprintf(stderr,
            "run %d: %s %.1f ms (ping answered in %.1f, server %.1f), from %+.1f ms after %s (monotonic %.4f s)\n", run,
            qPrintable(name), milliseconds, stall.answerMilliseconds, stall.serverMilliseconds, sentAt - referenceAt,
            reference, std::chrono::duration<double>(stall.sentAt.time_since_epoch()).count());
    };
    const auto [net, raw]
        = between ? ping.longestBetween(between->first, between->second) : std::pair(ping.longest(), ping.longestRaw());
    add("raw", raw, raw.answerMilliseconds);
    add("net of the X server", net, net.milliseconds);
    if (whose.isEmpty() && !between) {
        figures.add(QStringLiteral("longest X server round trip %1 (ms)").arg(stretch), ping.longestServerRoundTrip());
    }
}

// What the frame tracker saw of the buddy from the key-down to its arrival at `target`, as figures: the frames
// without it before the take-off (the first look after the reply that finds it outside the square of its resting
// glyph) and in the flight, the longest time it was seen nowhere in the flight, and the longest time between two
// looks. When each frame without it came goes to the log.
void addBuddyFrames(Figures &figures, const std::vector<BuddyFrameTracker::Look> &looks,
    BuddyFrameTracker::Clock::time_point down, BuddyFrameTracker::Clock::time_point released,
    BuddyFrameTracker::Clock::time_point replied, const QRect &target, int run)
{
    using Clock = BuddyFrameTracker::Clock;
    const auto ms = [](Clock::duration duration) {
        return std::chrono::duration<double, std::milli>(duration).count();
    };
    const QRect resting(619, 1209, 32, 32);
    std::vector<BuddyFrameTracker::Look> before;
    std::vector<BuddyFrameTracker::Look> flight;
    std::optional<Clock::time_point> takeOff;
    for (const BuddyFrameTracker::Look &look : looks) {
        if (look.at < down) {
            continue;
        }
        if (!takeOff && look.at >= replied && look.buddyShown && !resting.contains(look.buddy)) {
            takeOff = look.at;
        }
        (takeOff ? flight : before).push_back(look);
        if (takeOff && look.buddy.intersects(target)) {
            break; // arrived
        }
    }
    std::vector<BuddyFrameTracker::Look> all = before;
    all.insert(all.end(), flight.begin(), flight.end());
    if (all.size() < 2) {
        std::fprintf(stderr, "run %d: the buddy was not looked at\n", run);
        return;
    }
    figures.add(
        QStringLiteral("buddy: frames without it, key-down to take-off"), BuddyFrameTracker::emptyFrames(before));
    figures.add(QStringLiteral("buddy: frames without it in the flight"), BuddyFrameTracker::emptyFrames(flight));
    figures.add(QStringLiteral("buddy: longest time between looks (ms)"), BuddyFrameTracker::longestIntervalMs(all));
    double longestUnseen = 0;
    std::optional<Clock::time_point> unseenSince;
    for (const BuddyFrameTracker::Look &look : flight) {
        if (!look.buddyShown) {
            unseenSince = unseenSince.value_or(look.at);
        } else if (unseenSince) {
            longestUnseen = std::max(longestUnseen, ms(look.at - *unseenSince));
            unseenSince.reset();
        }
    }
    if (takeOff) {
        figures.add(QStringLiteral("flight: longest time the buddy is seen nowhere on its way (ms)"), longestUnseen);
    }
    // Each stretch without it: when it was first missed, and for how long at most (until the next look found it).
    QStringList without;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].buddyShown || (i > 0 && !all[i - 1].buddyShown)) {
            continue;
        }
        size_t found = i;
        while (found < all.size() && !all[found].buddyShown) {
            ++found;
        }
        const QString gone = found < all.size()
            ? QStringLiteral(" (gone up to %1 ms)").arg(ms(all[found].at - all[i].at), 0, 'f', 1)
            : QString();
        without.append((takeOff && all[i].at < *takeOff
                               ? QStringLiteral("%1 ms after the release, %2 ms before the take-off")
                                     .arg(ms(all[i].at - released), 0, 'f', 0)
                                     .arg(ms(*takeOff - all[i].at), 0, 'f', 0)
                               : QStringLiteral("%1 ms after the release").arg(ms(all[i].at - released), 0, 'f', 0))
            + gone);
    }
    // Where the longest interval lay: a server busy with a long request answers no look meanwhile.
    size_t longestAt = 1;
    for (size_t i = 1; i < all.size(); ++i) {
        longestAt = all[i].at - all[i - 1].at > all[longestAt].at - all[longestAt - 1].at ? i : longestAt;
    }
    std::fprintf(stderr,
        "run %d: the buddy looked at %zu times from the key-down to %s (longest interval %.1f ms, from %+.0f ms after "
        "the release)%s%s\n",
        run, all.size(), takeOff ? "its arrival" : "the end, no take-off seen",
        BuddyFrameTracker::longestIntervalMs(all), ms(all[longestAt - 1].at - released),
        without.isEmpty() ? "" : "; frames without it: ", qPrintable(without.join(QStringLiteral("; "))));
}

// The reference for pemo's main thread at a key-down: the least a Qt program on this desktop has, one native
// window (never shown) that answers the ping, and the toolkit's own handling of the keyboard.
int referenceProgram(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QWindow window;
    window.setTitle(QStringLiteral("Qt reference"));
    window.create();
    return application.exec();
}

// Whether `window` says it belongs to process `pid`.
bool isWindowOf(Display *display, Window window, qint64 pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            != Success
        || !data) {
        return false;
    }
    const bool ours = count == 1 && format == 32 && qint64(*reinterpret_cast<unsigned long *>(data)) == pid;
    XFree(data);
    return ours;
}

// The centre of pemo's icon in the tray, in root coordinates: a viewable window of process `pid` inside the tray's.
std::optional<QPoint> trayIconCentre(Display *display, qint64 pid)
{
    const Window rootWindow = XDefaultRootWindow(display);
    std::function<std::optional<QPoint>(Window, bool)> search
        = [&](Window window, bool inTray) -> std::optional<QPoint> {
        if (!inTray) {
            XClassHint hint {};
            if (XGetClassHint(display, window, &hint)) {
                inTray = QByteArray(hint.res_name).toLower() == "trayer"
                    || QByteArray(hint.res_class).toLower() == "trayer";
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        } else {
            XWindowAttributes attributes {};
            if (isWindowOf(display, window, pid) && XGetWindowAttributes(display, window, &attributes)
                && attributes.map_state == IsViewable) {
                int x = 0;
                int y = 0;
                Window child = None;
                XTranslateCoordinates(
                    display, window, rootWindow, attributes.width / 2, attributes.height / 2, &x, &y, &child);
                return QPoint(x, y);
            }
        }
        Window root = None;
        Window parent = None;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) {
            return std::nullopt;
        }
        std::optional<QPoint> found;
        for (unsigned int i = 0; i < count && !found; ++i) {
            found = search(children[i], inTray);
        }
        if (children) {
            XFree(children);
        }
        return found;
    };
    return search(rootWindow, false);
}

// Moves pemo's main window (a viewable top-level window of process `pid` that a window manager would manage) with its
// top-left to `to`, in root coordinates; false when there is none.
bool moveMainWindow(Display *display, qint64 pid, QPoint to)
{
    Window root = None;
    Window parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, XDefaultRootWindow(display), &root, &parent, &children, &count)) {
        return false;
    }
    bool moved = false;
    for (unsigned int i = 0; i < count && !moved; ++i) {
        XWindowAttributes attributes {};
        if (isWindowOf(display, children[i], pid) && XGetWindowAttributes(display, children[i], &attributes)
            && attributes.map_state == IsViewable && !attributes.override_redirect) {
            XMoveWindow(display, children[i], to.x(), to.y());
            XSync(display, False);
            moved = true;
        }
    }
    if (children) {
        XFree(children);
    }
    return moved;
}

// pemo's overlay window on `area` (the buddy's display), which the buddy is drawn in: a viewable top-level window
// of process `pid` named "Pemo overlay" lying on it.
std::optional<Window> buddyWindowOn(Display *display, qint64 pid, const QRect &area)
{
    Window root = None;
    Window parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, XDefaultRootWindow(display), &root, &parent, &children, &count)) {
        return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes {};
        char *name = nullptr;
        if (isWindowOf(display, children[i], pid) && XGetWindowAttributes(display, children[i], &attributes)
            && attributes.map_state == IsViewable && XFetchName(display, children[i], &name) && name) {
            if (QByteArray(name) == "Pemo overlay"
                && area.intersects(QRect(attributes.x, attributes.y, attributes.width, attributes.height))) {
                found = children[i];
            }
            XFree(name);
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

// A time of the probe's clock (ms since it started) on the frame tracker's.
BuddyFrameTracker::Clock::time_point trackerTime(double probeMs)
{
    const auto sinceStart = std::chrono::nanoseconds(clockSinceStart.nsecsElapsed());
    return BuddyFrameTracker::Clock::now() - sinceStart
        + std::chrono::duration_cast<BuddyFrameTracker::Clock::duration>(
            std::chrono::duration<double, std::milli>(probeMs));
}

void clickAt(Display *display, QPoint point)
{
    XTestFakeMotionEvent(display, -1, point.x(), point.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && QByteArray(argv[1]) == "--reference-program") {
        return referenceProgram(argc, argv);
    }
    QGuiApplication application(argc, argv);
    clockSinceStart.start();
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s <bundle> <runs> <question.wav> <pointX> <pointY> <pauseSeconds>\n", argv[0]);
        return 2;
    }
    const QString bundle = QString::fromLocal8Bit(argv[1]);
    const int runs = QString::fromLatin1(argv[2]).toInt();
    const QString question = QString::fromLocal8Bit(argv[3]);
    const QPoint point(QString::fromLatin1(argv[4]).toInt(), QString::fromLatin1(argv[5]).toInt());
    const int pauseMs = int(QString::fromLatin1(argv[6]).toDouble() * 1000);

    FakeHostedAuthServer auth;
    FakeBackendServer backend;
    if (!auth.start() || !backend.start()) {
        std::fprintf(stderr, "cannot start the loopback servers\n");
        return 1;
    }
    // The reply points into the cursor's display: a 1280-wide shot of a 2560-wide display doubles.
    backend.setChatStream({ FakeBackendServer::textStream({ QStringLiteral("that's your terminal "),
        QStringLiteral("[POINT:%1,%2:terminal]").arg(point.x() / 2).arg(point.y() / 2) }) });
    double chatAt = -1;
    double ttsAt = -1;
    QObject::connect(&backend, &LoopbackHttpServer::requestReceived, [&](const RecordedRequest &request) {
        if (request.path == QStringLiteral("/chat")) {
            chatAt = now();
        } else if (request.path == QStringLiteral("/tts")) {
            ttsAt = now();
        }
    });

    // The stand-in streaming service, when that provider is measured.
    const bool streamingProvider = qEnvironmentVariable("PROVIDER") == QStringLiteral("streaming");
    const int openingDelayMs = qEnvironmentVariableIsSet("DELAY") ? qEnvironmentVariableIntValue("DELAY") : 300;
    FakeStreamingTranscriptionServer streaming;
    streaming.greeting = FakeStreamingTranscriptionServer::Greeting::withhold;
    // What bench/pemo-turn has espeak say.
    const QString spokenQuestion = QStringLiteral("Where is the terminal?");
    struct StreamingTurn {
        double connectedAt = -1;
        double openedAt = -1;
        double firstAudioAt = -1;
        double endOfSpeechAt = -1;
        qint64 audioBytes = 0;
        int framesAfterEndOfSpeech = 0;
    } streamingTurn;
    if (streamingProvider) {
        if (!streaming.start()) {
            std::fprintf(stderr, "cannot start the loopback streaming service\n");
            return 1;
        }
        backend.route(
            "POST", QStringLiteral("/transcribe-token"), [](const RecordedRequest &, QHttpServerResponder &r) {
                LoopbackHttpServer::reply(r, 200,
                    QJsonDocument(QJsonObject { { QStringLiteral("token"), QStringLiteral("bench-token") } }).toJson());
            });
        QObject::connect(&streaming, &FakeStreamingTranscriptionServer::clientConnected, [&] {
            streamingTurn.connectedAt = now();
            const int connection = streaming.connectionCount();
            QTimer::singleShot(openingDelayMs, &streaming, [&, connection] {
                if (streaming.connectionCount() == connection && streaming.isClientConnected()) {
                    streaming.sendBegin();
                    streamingTurn.openedAt = now();
                }
            });
        });
        QObject::connect(&streaming, &FakeStreamingTranscriptionServer::audioFrameReceived, [&](int bytes) {
            if (streamingTurn.firstAudioAt < 0) {
                streamingTurn.firstAudioAt = now();
            }
            streamingTurn.audioBytes += bytes;
            if (streamingTurn.endOfSpeechAt >= 0) {
                ++streamingTurn.framesAfterEndOfSpeech;
            }
        });
        QObject::connect(
            &streaming, &FakeStreamingTranscriptionServer::controlMessageReceived, [&](const QString &type) {
                if (type == QStringLiteral("ForceEndpoint") && streamingTurn.endOfSpeechAt < 0) {
                    streamingTurn.endOfSpeechAt = now();
                    streaming.sendTurn(spokenQuestion, 0, true, true);
                }
            });
    }

    // The bundle's configuration points at the fakes.
    const auto built = PropertyList::parseFile(bundle + QStringLiteral("/share/pemo/Info.plist"));
    if (!built) {
        std::fprintf(stderr, "no Info.plist in %s\n", argv[1]);
        return 1;
    }
    QVariantMap info = TestEnvironment::pointedAtFakes(built->toMap(), auth.baseUrl(), backend.baseUrl());
    info.insert(QStringLiteral("VoiceTranscriptionProvider"),
        streamingProvider ? QStringLiteral("assemblyai") : QStringLiteral("apple"));
    if (streamingProvider) {
        info.insert(QStringLiteral("StreamingTranscriptionURL"), streaming.endpoint().toString());
    }
    QFile plist(bundle + QStringLiteral("/share/pemo/Info.plist"));
    if (!plist.open(QIODevice::WriteOnly) || plist.write(TestEnvironment::plistXml(info)) <= 0) {
        return 1;
    }
    plist.close();

    // A returning user signing in through the browser: the callback is the first launch's argument.
    const QString email = QStringLiteral("ada@example.test");
    auth.addUser(email, QStringLiteral("correct horse"));
    const QString verifier = PKCE::generateCodeVerifier();
    UserDefaults defaults(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/tandrel/Pemo.conf"));
    defaults.setBoolean(QStringLiteral("hasCompletedOnboarding"), true);
    defaults.setBoolean(QStringLiteral("hasCompletedRedesignOnboarding"), true);
    defaults.setBoolean(QStringLiteral("hasScreenContentPermission"), true);
    defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
    defaults.setData(QString::fromLatin1(AuthClientFactory::keychainServiceIdentifier) + u'.'
            + HostedAuthClient::codeVerifierStorageKey(QString::fromLatin1(AuthClientFactory::sessionStorageKey),
                HostedAuthClient::CodeVerifierPurpose::browserSignIn),
        HostedAuthClient::codeVerifierRecord(verifier, QDateTime::currentDateTimeUtc()));
    defaults.sync();
    const QString code = auth.issueAuthCode(email, PKCE::codeChallenge(verifier));

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        return 1;
    }
    const KeyCode control = XKeysymToKeycode(display, XStringToKeysym("Control_L"));
    const KeyCode alt = XKeysymToKeycode(display, XStringToKeysym("Alt_L"));
    const auto keys = [&](bool down) {
        XTestFakeKeyEvent(display, control, down, 0);
        XTestFakeKeyEvent(display, alt, down, 0);
        XSync(display, False);
        return now();
    };
    // The X server announces when the keys begin to come from another keyboard (XTest's, the first time it sends
    // any): every Qt program then reloads its keymap on its main thread, a score of round trips.
    int xkbOpcode = 0;
    int xkbEventBase = -1;
    int xkbError = 0;
    int xkbMajor = XkbMajorVersion;
    int xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(display, &xkbOpcode, &xkbEventBase, &xkbError, &xkbMajor, &xkbMinor)) {
        XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask, XkbNewKeyboardNotifyMask);
    }
    const auto keyboardsAnnounced = [&] {
        XSync(display, False);
        int count = 0;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            count += event.type == xkbEventBase
                && reinterpret_cast<const XkbEvent &>(event).any.xkb_type == XkbNewKeyboardNotify;
        }
        return count;
    };
    XWarpPointer(display, None, XDefaultRootWindow(display), 0, 0, 0, 0, 600, 1200);
    XSync(display, False);

    const int idleWindows = qEnvironmentVariableIntValue("IDLE_WINDOWS");
    const int idleWindowMs = 1000
        * (qEnvironmentVariableIsSet("IDLE_WINDOW_SECONDS") ? qEnvironmentVariableIntValue("IDLE_WINDOW_SECONDS") : 10);
    // IDLE_MOVING_ONLY=1 measures only the moving mouse (with its references), to compare builds quickly.
    const bool movingOnly = qEnvironmentVariableIntValue("IDLE_MOVING_ONLY") != 0;
    const qint64 xServer = qEnvironmentVariableIntValue("XSERVER_PID");
    const qint64 compositor = qEnvironmentVariableIntValue("COMPOSITOR_PID");
    Figures figures;
    // The pointer moves round the buddy's resting place, on the cursor's display (CIRCLE_Y: the centre's height),
    // below pemo's window: over it, the window's hover effects would be counted as the buddy's, and xeyes' reference
    // is taken before pemo has a window.
    PointerCircle circle(
        display, QPoint(750, qEnvironmentVariableIsSet("CIRCLE_Y") ? qEnvironmentVariableIntValue("CIRCLE_Y") : 1200));
    // Shares of one core (%) over one window each, per process and in total; `moving`: while the pointer moves.
    // The third process, if any, is `third`.
    const char *third = "pemo";
    const auto measureIdle = [&](const QString &label, const QList<qint64> &pids, bool moving = false) {
        for (int window = 0; window < idleWindows; ++window) {
            if (moving) {
                circle.start();
                QTest::qWait(500); // the movement under way before the window opens
            }
            std::vector<double> before;
            for (const qint64 pid : pids) {
                before.push_back(cpuSeconds(pid));
            }
            QElapsedTimer wall;
            wall.start();
            QTest::qWait(idleWindowMs);
            const double seconds = double(wall.nsecsElapsed()) / 1e9;
            double total = 0;
            for (qsizetype i = 0; i < pids.size(); ++i) {
                const double share = 100 * (cpuSeconds(pids[i]) - before[size_t(i)]) / seconds;
                total += share;
                const char *names[] = { "X server", "compositor", third };
                figures.add(QStringLiteral("%1: %2 (% of a core)").arg(label, QLatin1String(names[i])), share);
            }
            figures.add(QStringLiteral("%1: total (% of a core)").arg(label), total);
            circle.stop();
        }
    };
    // A program of its own on the same desktop and movement, as the third process.
    const auto measureProgram = [&](const QString &label, const QString &program, const char *name) {
        QProcess process;
        process.start(program, {});
        if (!process.waitForStarted()) {
            return false;
        }
        QTest::qWait(1000);
        third = name;
        measureIdle(label, { xServer, compositor, process.processId() }, true);
        third = "pemo";
        process.terminate();
        process.waitForFinished(5000);
        return true;
    };
    if (idleWindows > 0) {
        if (!movingOnly) {
            measureIdle(QStringLiteral("ref: desktop alone"), { xServer, compositor });
        }
        // Xvfb draws the pointer itself: moving it costs the X server something without pemo.
        measureIdle(QStringLiteral("ref: mouse moving"), { xServer, compositor }, true);
        // What the buddy following the pointer may cost: a small program that draws after the pointer.
        if (!measureProgram(QStringLiteral("ref: xeyes, mouse moving"), QStringLiteral("xeyes"), "xeyes")) {
            std::fprintf(stderr, "xeyes did not start: install x11-apps\n");
            return 1;
        }
        // What following the pointer costs before anything is drawn: pemo's own pointer reading in a Qt program.
        if (!measureProgram(QStringLiteral("ref: pointer reading alone, mouse moving"),
                QCoreApplication::applicationDirPath() + QStringLiteral("/bench_PointerReadingReference"), "reader")) {
            std::fprintf(stderr, "bench_PointerReadingReference did not start: build it\n");
            return 1;
        }
        XWarpPointer(display, None, XDefaultRootWindow(display), 0, 0, 0, 0, 600, 1200);
        XSync(display, False);
    }

    StreamWatch streams;
    QProcess pemo;
    pemo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pemo.setStandardOutputFile(QProcess::nullDevice());
    pemo.start(bundle + QStringLiteral("/bin/pemo"), { QStringLiteral("pemo://auth-callback?code=") + code });
    if (!pemo.waitForStarted()) {
        return 1;
    }
    const qint64 pid = pemo.processId();
    if (!QTest::qWaitFor([&] { return auth.tokenRequestCount(QStringLiteral("pkce")) == 1; }, 30000)) {
        std::fprintf(stderr, "pemo did not sign in\n");
        return 1;
    }
    if (!QTest::qWaitFor([] { return ScreenPixels::showsBuddyBlue(QRect(600, 1200, 80, 80)); }, 30000)) {
        std::fprintf(stderr, "pemo signed in but did not show the buddy\n");
        return 1;
    }
    QElapsedTimer sinceShown;
    sinceShown.start();
    QTest::qWait(3000);

    if (idleWindows > 0) {
        // The person works in another program: pemo's window that opened on sign-in keeps its place but not the
        // keyboard (without a window manager nobody would take it away, and its text field's caret would blink).
        XSetInputFocus(display, XDefaultRootWindow(display), RevertToNone, CurrentTime);
        XSync(display, False);
        QTest::qWait(1000);
        if (!movingOnly) {
            measureIdle(QStringLiteral("buddy still"), { xServer, compositor, pid });
            // Bored a minute after the pointer last moved, which was before the buddy showed.
            QTest::qWait(int(std::max<qint64>(0, 65000 - sinceShown.elapsed())));
            measureIdle(QStringLiteral("buddy bored"), { xServer, compositor, pid });
        }
        measureIdle(QStringLiteral("mouse moving"), { xServer, compositor, pid }, true);
        XWarpPointer(display, None, XDefaultRootWindow(display), 0, 0, 0, 0, 600, 1200);
        XSync(display, False);
        std::fprintf(stderr, "idle measured (load %s)\n", qPrintable(ProbeStatistics::loadAverage()));
    }
    // pemo's window, open since the sign-in, moves to the other display: where it was, its blue face lies on the
    // buddy's way to the point and would be taken for the buddy while the buddy is seen nowhere.
    if (!moveMainWindow(display, pid, QPoint(2560 + 400, 200))) {
        std::fprintf(stderr, "pemo's window was not found: the flight may be seen where the buddy is not\n");
    }
    figures.add(QStringLiteral("memory signed in, idle (MB)"), residentMegabytes(pid));
    MainThreadPing ping(pid, "Pemo overlay");
    if (!ping.isRunning()) {
        std::fprintf(stderr, "no window of pemo answers X pings: main-thread stalls are not measured\n");
    }
    // Started once the buddy's cost at rest is measured, so that it is not on the desktop then.
    QProcess qtReference;
    qtReference.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    qtReference.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--reference-program") });
    std::unique_ptr<MainThreadPing> qtReferencePing;
    if (qtReference.waitForStarted()) {
        (void)waitFor(
            [&] {
                qtReferencePing = std::make_unique<MainThreadPing>(qtReference.processId(), "Qt reference");
                return qtReferencePing->isRunning();
            },
            10000);
    }
    if (!qtReferencePing || !qtReferencePing->isRunning()) {
        std::fprintf(stderr, "the minimal Qt program does not answer X pings: its key-down stalls are not measured\n");
    }
    const QString qtReferenceName = QStringLiteral("a minimal Qt program");
    // Reference: the same process at rest, before the first turn.
    const double restFrom = now();
    ping.reset();
    QTest::qWait(2000);
    addLongestStall(figures, ping, QStringLiteral("at rest (ref)"), "the rest began", restFrom, 0);
    // The pings rest through the quiet pauses, which they would otherwise fill with a wake every few milliseconds:
    // the key-down that ends a pause then finds pemo (and the minimal Qt program) as quiet as a person's would.
    const auto pings = [&](const std::function<void(MainThreadPing &)> &what) {
        what(ping);
        if (qtReferencePing) {
            what(*qtReferencePing);
        }
    };
    pings([](MainThreadPing &each) { each.pause(); });
    const QString idleBreakdown = memoryBreakdown(pid);
    // The buddy's display: the cursor's, on the left.
    const QRect buddyDisplay(0, 0, 2560, 1440);
    BuddyFrameTracker tracker(std::chrono::milliseconds(8));
    tracker.setRealTimePriority(true);
    // HUNG_RUN=N: the N-th run's "/chat" is never answered; a few seconds on the person gives up and asks again at
    // once, and the next run's key-down is that second question. What the cancelled turn leaves behind shows in the
    // memory of the runs after it, whose figures are named "after a hung request: ...".
    const int hungRun = qEnvironmentVariableIntValue("HUNG_RUN");
    bool askingAgain = false;
    // After the runs, one more turn once the tray panel has been opened and closed.
    for (int run = 0; run < runs + (runs > 0 ? 1 : 0); ++run) {
        // The first run is the first question of the process; later ones follow a quiet pause.
        if (run > 0 && !std::exchange(askingAgain, false)) {
            waitMs(pauseMs);
        }
        if (run == runs) {
            const std::optional<QPoint> icon = trayIconCentre(display, pid);
            if (!icon) {
                std::fprintf(stderr, "pemo's tray icon was not found: no turn after the panel\n");
                break;
            }
            clickAt(display, *icon);
            waitMs(2000);
            clickAt(display, *icon); // closes it again
            waitMs(10000);
            figures.add(QStringLiteral("memory 10 s after the tray panel was used (MB)"), residentMegabytes(pid));
            figures.prefix = QStringLiteral("after the panel: ");
        }
        // Back to the resting place as a mouse goes there, announced (after the panel, from the tray icon): a
        // warped pointer is seen only when pemo next looks, and its buddy would take off from beside the icon.
        XTestFakeMotionEvent(display, -1, 600, 1200, CurrentTime);
        XSync(display, False);
        waitMs(300);

        // Reference: a plain recording stream's opening, timed the same way.
        double referenceStart = now();
        QProcess reference;
        reference.start(QStringLiteral("parecord"), { QStringLiteral("/dev/null") });
        if (const auto opened = streams.next(QStringLiteral("new"), QStringLiteral("source-output"), referenceStart)) {
            figures.add(QStringLiteral("ref: parecord start -> recording stream (ms)"), opened->at - referenceStart);
        }
        reference.kill();
        reference.waitForFinished();
        waitMs(300);

        double peak = 0;
        QTimer memory;
        QObject::connect(&memory, &QTimer::timeout, [&] { peak = std::max(peak, residentMegabytes(pid)); });
        memory.start(20);

        // The buddy is looked at from the key-down on, round the window it is drawn in.
        const std::optional<Window> buddyWindow = buddyWindowOn(display, pid, buddyDisplay);
        if (buddyWindow) {
            tracker.follow(*buddyWindow, buddyDisplay);
            tracker.start();
        } else {
            std::fprintf(stderr, "run %d: the buddy's window was not found: its frames are not tracked\n", run + 1);
        }
        chatAt = ttsAt = -1;
        streamingTurn = {};
        backend.setChatMode(run + 1 == hungRun ? FakeBackendServer::Mode::Hang : FakeBackendServer::Mode::Answer);
        (void)keyboardsAnnounced();
        pings([](MainThreadPing &each) {
            each.reset();
            each.resume();
        });
        const double down = keys(true);
        const auto recording = streams.next(QStringLiteral("new"), QStringLiteral("source-output"), down);
        if (recording) {
            figures.add(QStringLiteral("key-down -> recording stream (ms)"), recording->at - down);
        }
        waitMs(300);
        // What the key-down itself costs the main thread; the first of a process apart from the others.
        if (keyboardsAnnounced() > 0) {
            std::fprintf(stderr, "run %d: the X server announced another keyboard at the key-down\n", run + 1);
        }
        const QString keyDown
            = run == 0 ? QStringLiteral("at the first key-down") : QStringLiteral("at a later key-down");
        addLongestStall(figures, ping, keyDown, "the key-down", down, run + 1);
        if (qtReferencePing) {
            addLongestStall(figures, *qtReferencePing, keyDown, "the key-down", down, run + 1, qtReferenceName);
        }
        pings([](MainThreadPing &each) { each.reset(); });
        QProcess player;
        player.start(QStringLiteral("paplay"), { question });
        // Waiting with the event loop running: the stand-in services and the memory sampling keep answering.
        (void)waitFor([&] { return player.state() == QProcess::NotRunning; }, 30000);
        waitMs(300);
        const double up = keys(false);
        const MainThreadPing::Clock::time_point releasedAt = MainThreadPing::Clock::now();
        if (!waitFor([&] { return chatAt >= 0; }, 20000)) {
            std::fprintf(stderr, "run %d: no /chat request\n", run + 1);
            continue;
        }
        figures.add(QStringLiteral("release -> /chat arrives (ms)"), chatAt - up);
        if (run + 1 == hungRun) {
            waitMs(3000);
            memory.stop();
            figures.add(QStringLiteral("memory peak while /chat hangs (MB)"), peak);
            figures.add(QStringLiteral("memory while /chat hangs (MB)"), residentMegabytes(pid));
            std::fprintf(stderr, "run %d: /chat hangs, asked again (load %s)\n", run + 1,
                qPrintable(ProbeStatistics::loadAverage()));
            figures.prefix = QStringLiteral("after a hung request: ");
            askingAgain = true;
            continue;
        }
        if (streamingProvider) {
            if (streamingTurn.connectedAt < 0 || streamingTurn.firstAudioAt < 0) {
                std::fprintf(stderr, "run %d: pemo did not stream to the loopback service\n", run + 1);
            } else {
                figures.add(
                    QStringLiteral("key-down -> streaming socket opens (ms)"), streamingTurn.connectedAt - down);
                figures.add(
                    QStringLiteral("key-down -> first audio at the service (ms)"), streamingTurn.firstAudioAt - down);
                figures.add(QStringLiteral("session open -> first audio at the service (ms)"),
                    streamingTurn.firstAudioAt - streamingTurn.openedAt);
                // 16 kHz, 16-bit mono: 32 bytes a millisecond.
                figures.add(QStringLiteral("audio held but not received (ms)"),
                    (up - down) - double(streamingTurn.audioBytes) / 32.0);
                figures.add(
                    QStringLiteral("audio frames after the end of speech"), streamingTurn.framesAfterEndOfSpeech);
            }
        }
        // The fake answers at once: the reply is complete when it arrived, give or take the loopback.
        const double replied = chatAt;
        // The buddy's centre lands 8 px right of and 12 px below the point; the area holds it with room to spare.
        const QRect target(point.x() - 16, point.y() - 16, 56, 56);
        const QRect rest(600, 1200, 80, 80);
        double leftAt = -1;
        double arrivedAt = -1;
        double movingAt = -1;
        (void)waitFor(
            [&] {
                if (movingAt < 0 && buddyOffItsRestingSpot(rest, QPointF(635, 1225))) {
                    movingAt = now();
                }
                // The departure that ends at the point: a glyph missing from its rest for a moment before that
                // (one run saw it gone 1 ms after the reply) is no departure.
                if (ScreenPixels::showsBuddyBlue(rest)) {
                    leftAt = -1;
                } else if (leftAt < 0) {
                    leftAt = now();
                }
                if (ScreenPixels::showsBuddyBlue(target)) {
                    arrivedAt = now();
                    return true;
                }
                return false;
            },
            15000);
        if (movingAt >= 0) {
            figures.add(QStringLiteral("reply -> buddy moves off its resting spot (ms)"), movingAt - replied);
        }
        if (leftAt >= 0) {
            figures.add(QStringLiteral("reply -> buddy leaves the pointer (ms)"), leftAt - replied);
        }
        if (arrivedAt >= 0) {
            figures.add(QStringLiteral("reply -> buddy seen at the point (ms)"), arrivedAt - replied);
        }
        if (buddyWindow) {
            tracker.stop();
            addBuddyFrames(
                figures, tracker.looks(), trackerTime(down), trackerTime(up), trackerTime(replied), target, run + 1);
        }
        std::optional<StreamWatch::Event> playing;
        if (waitFor([&] { return ttsAt >= 0; }, 20000)) {
            if ((playing = streams.next(QStringLiteral("new"), QStringLiteral("sink-input"), ttsAt))) {
                figures.add(QStringLiteral("/tts answered -> playback stream (ms)"), playing->at - ttsAt);
            }
        }
        referenceStart = now();
        QProcess referencePlayer;
        referencePlayer.start(QStringLiteral("paplay"), { question });
        if (const auto opened = streams.next(QStringLiteral("new"), QStringLiteral("sink-input"), referenceStart)) {
            figures.add(QStringLiteral("ref: paplay start -> playback stream (ms)"), opened->at - referenceStart);
        }
        referencePlayer.kill();
        referencePlayer.waitForFinished();
        waitMs(4000); // the reply is spoken, the buddy flies back
        addLongestStall(figures, ping, QStringLiteral("of the turn"), "the reply", replied, run + 1);
        // Where the on-device recogniser frees its model, the displays are captured and the request is made, before
        // the flight: the stretch that matters for a stall of the turn's own work, apart from the machine's
        // hiccups over the seconds around it.
        const auto afterRelease = std::pair(releasedAt, releasedAt + std::chrono::milliseconds(500));
        const QString releaseStretch = QStringLiteral("in the 500 ms after the release");
        addLongestStall(figures, ping, releaseStretch, "the release", up, run + 1, {}, afterRelease);
        if (qtReferencePing) {
            addLongestStall(figures, *qtReferencePing, QStringLiteral("of the turn"), "the reply", replied, run + 1,
                qtReferenceName);
            addLongestStall(
                figures, *qtReferencePing, releaseStretch, "the release", up, run + 1, qtReferenceName, afterRelease);
        }
        pings([](MainThreadPing &each) { each.pause(); });
        memory.stop();
        figures.add(QStringLiteral("memory peak of the turn (MB)"), peak);
        figures.add(QStringLiteral("memory after the turn (MB)"), residentMegabytes(pid));
        // What stays 10 s after the reply was spoken: its playback stream gone.
        if (playing) {
            if (const auto ended = streams.next(
                    QStringLiteral("remove"), QStringLiteral("sink-input"), playing->at, 30000, playing->index)) {
                waitMs(std::max(0, int(ended->at + 10000 - now())));
                figures.add(QStringLiteral("memory 10 s after the reply (MB)"), residentMegabytes(pid));
            } else {
                std::fprintf(stderr, "run %d: the reply's playback stream stayed\n", run + 1);
            }
        }
        std::fprintf(stderr, "run %d memory after the turn: %s\n", run + 1, qPrintable(memoryBreakdown(pid)));
        std::fprintf(stderr, "run %d done (load %s)\n", run + 1, qPrintable(ProbeStatistics::loadAverage()));
    }

    if (runs == 0 && idleWindows > 0) {
        // The machine's speed drifts over minutes, and xeyes was measured a minute or two before pemo's moving
        // mouse: measured again right after it, with pemo gone, the two references bracket pemo's figure. The minimal
        // Qt program goes too: its pings, every 2 ms, cost the X server and the compositor (which hears every answer
        // sent to the root window) several times what xeyes does.
        pemo.terminate();
        pemo.waitForFinished(10000);
        qtReferencePing.reset();
        qtReference.terminate();
        qtReference.waitForFinished(5000);
        (void)measureProgram(
            QStringLiteral("ref: xeyes after pemo quit, mouse moving"), QStringLiteral("xeyes"), "xeyes");
    }
    std::printf("frame tracker: %s\n",
        tracker.hasRealTimePriority() ? "real-time priority" : "ordinary priority (none granted)");
    if (streamingProvider) {
        std::printf("provider: loopback streaming service, sessions open %d ms after the socket\n", openingDelayMs);
    } else {
        std::printf("provider: on-device recogniser\n");
    }
    std::printf("load average at the end: %s\n", qPrintable(ProbeStatistics::loadAverage()));
    std::printf("memory signed in, idle, by mapping (MB): %s\n", qPrintable(idleBreakdown));
    std::printf("%-48s %8s %8s %8s  %s\n", "figure", "median", "p90", "first", "all");
    for (const auto &[name, values] : figures.series) {
        // Shares of a core are a few tenths of a percent: they need the second decimal.
        const int decimals = name.contains(QStringLiteral("% of a core")) ? 2 : 1;
        QStringList all;
        for (const double value : values) {
            all.append(QString::number(value, 'f', decimals));
        }
        std::printf("%-48s %8.*f %8.*f %8.*f  %s\n", qPrintable(name), decimals,
            ProbeStatistics::percentile(values, 0.5), decimals, ProbeStatistics::percentile(values, 0.9), decimals,
            values.empty() ? -1.0 : values.front(), qPrintable(all.join(u' ')));
    }
    qtReferencePing.reset();
    qtReference.terminate();
    qtReference.waitForFinished(10000);
    pemo.terminate();
    pemo.waitForFinished(10000);
    XCloseDisplay(display);
    return 0;
}
