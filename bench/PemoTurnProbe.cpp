// Helper of bench/pemo-turn, not a Google Benchmark: drives whole push-to-talk turns of the installed pemo from
// outside the process and times what a person feels, each against a reference taken in the same run:
//   key-down -> pemo's recording stream exists           (reference: parecord's stream opening)
//   key release -> the "/chat" request arrives, and the steps between as pemo's console reports them: the release
//   heard, the recording's last audio handed to the recogniser, the final transcript, the displays photographed
//   and encoded (at the release, beside the recogniser's last work), the request sent
//   "/tts" answered -> pemo's playback stream exists      (reference: paplay's stream opening)
//   "/chat" answered -> the buddy moves off its resting spot, leaves the pointer, and shows at the named point
//   the buddy on the screen from the key-down until a second after it is back beside the pointer: frames without it
//   before the take-off, in the flight, at the point, on the way back and in the landing, the looks more than 16 ms
//   apart and the longest time between two (BuddyScreenTracker.h: a thread of its own reads the screen with one
//   request after every change the X server reports there and at least every 8 ms, whatever the main thread does)
//   the screenshots the backend receives, decoded: those that hold any of our pixels, and those where a square that
//   one of our windows covered on the screen is unlike the desktop round it. Through the turns another program's
//   window lies over the whole cursor's display beneath pemo's, painted by its program only (beneathProgram): what
//   the buddy covers there shows in a screenshot only if that program painted it again.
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
// as the loopback backend receives them, the screen by the tracker alone.
// DESKTOP names the desktop the figures are of: "xcompmgr", "xcompmgr-c" (a compositor that draws shadows) or "none";
// the probe stops when the desktop is not that one, or has not two displays, or its screen cannot be read with one
// request a look.
// With IDLE_WINDOWS set, it first measures what the buddy costs at rest, before any turn: CPU time of pemo, the X
// server (XSERVER_PID) and the compositor (COMPOSITOR_PID) as a share of one core, in windows of IDLE_WINDOW_SECONDS
// (default 10), while the buddy is still, once it is bored, and while the mouse moves (XTest, a person's pace); the
// references are the same desktop before pemo starts, with the mouse resting and moving, and with the mouse moving
// xeyes on it, then bench_PointerReadingReference (pemo's pointer reading alone, nothing drawn).
// Usage (inside the session bench/pemo-turn prepares): bench_PemoTurnProbe <bundle> <runs> <question.wav>
//   <pointX> <pointY> <pauseSeconds>

#include "BuddyScreenTracker.h"
#include "MainThreadPing.h"
#include "ProbeStatistics.h"
#include "account/AuthClientFactory.h"
#include "account/HostedAuthClient.h"
#include "account/PKCE.h"
#include "core/PropertyList.h"
#include "core/UserDefaults.h"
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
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
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <numeric>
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
    if (pid <= 0) {
        return 0; // a desktop without that process (no compositor)
    }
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

// When pemo's console says that a step between the release and the request is done: the lines arrive through a
// pipe and are timed as the probe's event loop reads them (it turns at least every few milliseconds).
class ReleaseSteps
{
public:
    struct Step {
        const char *line;
        const char *figure;
    };
    // In the order they usually come; with the screens read at the release, the capture may come before the text.
    static constexpr Step steps[] = {
        { "BuddyDictationManager: stop requested", "release -> pemo hears it (ms)" },
        { "BuddyDictationManager: audio ended", "release -> the last audio handed to the recogniser (ms)" },
        { "Companion received transcript", "release -> final transcript (ms)" },
        { "Screen capture: ", "release -> screens captured and encoded (ms)" },
        { "Claude streaming request", "release -> request sent (ms)" },
    };

    void watch(QProcess &pemo)
    {
        QObject::connect(&pemo, &QProcess::readyReadStandardOutput, [this, &pemo] {
            const double at = now();
            m_pending += pemo.readAllStandardOutput();
            qsizetype end = 0;
            while ((end = m_pending.indexOf('\n')) >= 0) {
                const QByteArray line = m_pending.left(end);
                m_pending.remove(0, end + 1);
                for (size_t i = 0; i < std::size(steps); ++i) {
                    if (!m_seen[i] && line.contains(steps[i].line)) {
                        m_seen[i] = at;
                    }
                }
            }
        });
    }
    void reset() { m_seen = {}; }
    // Each step seen since the reset, as milliseconds after `released`.
    template<typename Add> void addTo(Add add, double released) const
    {
        for (size_t i = 0; i < std::size(steps); ++i) {
            if (m_seen[i] && *m_seen[i] >= released) {
                add(QString::fromUtf8(steps[i].figure), *m_seen[i] - released);
            }
        }
    }

private:
    QByteArray m_pending;
    std::array<std::optional<double>, std::size(steps)> m_seen;
};

struct Figures {
    std::map<QString, std::vector<double>> series;
    QString prefix; // put before the names of what is measured meanwhile
    void add(const QString &name, double value) { series[prefix + name].push_back(value); }
};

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

// Where the turn's stretches begin, as the screen tracker saw the buddy: it takes off from its resting place (the first
// look after the reply that finds it 4 px or more from where it was last seen before the reply), arrives at the point
// (the first look that finds it over the target), leaves the point for the way back (the first look after the last one
// that finds it, or its label, over the target), and is back at its resting place; the landing is the second after
// that.
struct Stretches {
    using Clock = BuddyScreenTracker::Clock;
    static constexpr std::chrono::milliseconds landing { 1000 };
    std::optional<Clock::time_point> takeOff;
    std::optional<Clock::time_point> leftThePointer; // first seen clear of the square round its resting place
    std::optional<Clock::time_point> arrival;
    std::optional<Clock::time_point> departure;
    std::optional<Clock::time_point> back;
    QPoint resting; // the centre of the buddy's box as it waited for the reply

    static Stretches of(
        const std::vector<BuddyScreenTracker::Look> &looks, Clock::time_point replied, const QRect &target)
    {
        // Where it rests: as last seen before the reply (waiting, its glyph centred where the icon will be).
        QPoint resting;
        for (const BuddyScreenTracker::Look &look : looks) {
            if (look.at < replied && look.buddyShown) {
                resting = look.buddy.center();
            }
        }
        const auto atRest = [&](const QRect &box) {
            return (box.center() - resting).manhattanLength() < 4;
        };
        // Back where it waited: the glyph it lands with is not the one it waited with, and their boxes' centres lie a
        // few pixels apart (seen 5 on a shadowing compositor, where the turn then never ended).
        const auto backAtRest = [&](const QRect &box) {
            return (box.center() - resting).manhattanLength() < 10;
        };
        const QRect restingSquare(resting - QPoint(40, 40), QSize(80, 80));
        Stretches found;
        found.resting = resting;
        std::optional<Clock::time_point> lastAtTarget;
        for (const BuddyScreenTracker::Look &look : looks) {
            if (look.at < replied || !look.buddyShown) {
                continue;
            }
            if (!found.takeOff) {
                found.takeOff = atRest(look.buddy) ? std::nullopt : std::optional(look.at);
            }
            if (found.takeOff && !found.leftThePointer && !look.buddy.intersects(restingSquare)) {
                found.leftThePointer = look.at;
            }
            if (found.takeOff && look.buddy.intersects(target)) {
                found.arrival = found.arrival.value_or(look.at);
                lastAtTarget = look.at;
            } else if (lastAtTarget && !found.departure) {
                found.departure = look.at;
            }
            if (found.departure && look.buddy.intersects(target)) {
                found.departure.reset(); // still pointing: the label or the glyph was out of sight for a look
            }
            if (found.departure && backAtRest(look.buddy)) {
                found.back = look.at;
                break;
            }
        }
        return found;
    }
    // Whether the tracker has seen the whole turn, the landing included.
    bool landed(Clock::time_point lastLook) const { return back && lastLook >= *back + landing; }
};

// What the screen tracker saw of the buddy from the key-down until a second after it was back at its resting place,
// as figures: the frames without it before the take-off, in the flight, at the point, on the way back and in the
// landing; the looks that came more than 16 ms apart, and the longest time between two; when the buddy moved off its
// resting spot, left the pointer and was seen at the point. When each frame without it came goes to the log.
void addBuddyFrames(Figures &figures, const std::vector<BuddyScreenTracker::Look> &looks,
    BuddyScreenTracker::Clock::time_point down, BuddyScreenTracker::Clock::time_point released,
    BuddyScreenTracker::Clock::time_point replied, const QRect &target, int run)
{
    using Clock = BuddyScreenTracker::Clock;
    const auto ms = [](Clock::duration duration) {
        return std::chrono::duration<double, std::milli>(duration).count();
    };
    const Stretches at = Stretches::of(looks, replied, target);
    const struct {
        const char *name;
        std::optional<Clock::time_point> from;
        std::optional<Clock::time_point> to;
    } stretches[] = {
        { "before take-off", down, at.takeOff },
        { "flight", at.takeOff, at.arrival },
        { "at the point", at.arrival, at.departure },
        { "way back", at.departure, at.back },
        { "landing", at.back, at.back ? std::optional(*at.back + Stretches::landing) : std::nullopt },
    };
    QStringList without;
    std::optional<BuddyScreenTracker::Look> before;
    for (const auto &stretch : stretches) {
        if (!stretch.from || !stretch.to) {
            std::fprintf(stderr, "run %d: the buddy was not seen %s its %s\n", run,
                stretch.from ? "at the end of" : "at the start of", stretch.name);
            continue;
        }
        std::vector<BuddyScreenTracker::Look> inside;
        for (const BuddyScreenTracker::Look &look : looks) {
            if (look.at >= *stretch.from && look.at < *stretch.to) {
                inside.push_back(look);
            }
        }
        figures.add(QStringLiteral("buddy: frames without it, %1").arg(QLatin1String(stretch.name)),
            BuddyScreenTracker::emptyFrames(inside));
        figures.add(QStringLiteral("buddy: looks over 16 ms apart, %1").arg(QLatin1String(stretch.name)),
            BuddyScreenTracker::lateLooks(inside, before));
        before = inside.empty() ? before : std::optional(inside.back());
        for (size_t i = 0; i < inside.size(); ++i) {
            if (inside[i].buddyShown || (i > 0 && !inside[i - 1].buddyShown)) {
                continue;
            }
            size_t found = i;
            while (found < inside.size() && !inside[found].buddyShown) {
                ++found;
            }
            without.append(
                QStringLiteral("%1 ms after the release (%2%3)")
                    .arg(ms(inside[i].at - released), 0, 'f', 0)
                    .arg(QLatin1String(stretch.name))
                    .arg(found < inside.size()
                            ? QStringLiteral(", gone up to %1 ms").arg(ms(inside[found].at - inside[i].at), 0, 'f', 1)
                            : QString()));
        }
    }
    double longest = 0;
    for (size_t i = 1; i < looks.size(); ++i) {
        longest = std::max(longest, ms(looks[i].at - looks[i - 1].at));
    }
    figures.add(QStringLiteral("buddy: longest time between looks (ms)"), longest);
    if (at.takeOff) {
        figures.add(QStringLiteral("reply -> buddy moves off its resting spot (ms)"), ms(*at.takeOff - replied));
    }
    if (at.leftThePointer) {
        figures.add(QStringLiteral("reply -> buddy leaves the pointer (ms)"), ms(*at.leftThePointer - replied));
    }
    if (at.arrival) {
        figures.add(QStringLiteral("reply -> buddy seen at the point (ms)"), ms(*at.arrival - replied));
    }
    std::fprintf(stderr, "run %d: the buddy looked at %zu times (longest interval %.1f ms)%s%s\n", run, looks.size(),
        longest, without.isEmpty() ? "" : "; frames without it: ", qPrintable(without.join(QStringLiteral("; "))));
}

// What the screenshots of one "/chat" request show of us: how many there are, how many hold any of our pixels (a
// trace of the buddy's blue anywhere on the neutral desktop, the tray left aside), and how many hold a square where one
// of our windows was that is unlike the ring round it (what was made up for beneath it, or a shadow of it). The
// cursor's display is the left one, `displays` in the order left, right.
struct ScreenshotFaults {
    int screenshots = 0;
    int withOurPixels = 0;
    int withASquareUnlikeItsRing = 0;
    QStringList where;
};
ScreenshotFaults screenshotFaults(
    const QByteArray &chatBody, const QList<QRect> &displays, const QList<QRect> &ours, const QRect &tray)
{
    ScreenshotFaults faults;
    const QJsonArray content = FakeBackendServer::questionContent(chatBody);
    for (qsizetype i = 0; i + 1 < content.size(); ++i) {
        const QJsonObject source = content.at(i).toObject().value(QStringLiteral("source")).toObject();
        if (source.value(QStringLiteral("media_type")) != QStringLiteral("image/jpeg")) {
            continue;
        }
        ++faults.screenshots;
        const QImage image = QImage::fromData(
            QByteArray::fromBase64(source.value(QStringLiteral("data")).toString().toLatin1()), "JPEG")
                                 .convertToFormat(QImage::Format_RGB32);
        const bool cursors = content.at(i + 1)
                                 .toObject()
                                 .value(QStringLiteral("text"))
                                 .toString()
                                 .contains(QStringLiteral("cursor is on this screen"));
        const QRect display = displays.value(cursors ? 0 : 1);
        if (image.isNull() || display.isEmpty()) {
            faults.where.append(QStringLiteral("a screenshot that does not decode"));
            continue;
        }
        const double scale = double(image.width()) / display.width();
        const auto inImage = [&](const QRect &root) {
            return QRectF(QPointF(root.topLeft() - display.topLeft()) * scale, QSizeF(root.size()) * scale)
                       .toAlignedRect()
                & image.rect();
        };
        const QRect trayInImage = inImage(tray);
        // A trace of the buddy: blue that the grey desktop does not have, however faint.
        std::optional<QPoint> blue;
        for (int y = 0; y < image.height() && !blue; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (!trayInImage.contains(x, y) && qBlue(pixel) - qRed(pixel) > 40
                    && qGreen(pixel) - qRed(pixel) > 15) {
                    blue = QPoint(x, y);
                    break;
                }
            }
        }
        if (blue) {
            ++faults.withOurPixels;
            faults.where.append(QStringLiteral("our blue at %1,%2 of the %3 display's screenshot")
                                    .arg(blue->x())
                                    .arg(blue->y())
                                    .arg(cursors ? QStringLiteral("left") : QStringLiteral("right")));
        }
        // Where each of our windows was: the same as the ring of desktop round it, give or take the JPEG's noise.
        bool unlike = false;
        for (const QRect &window : ours) {
            const QRect square = inImage(window);
            const QRect outer = square.adjusted(-6, -6, 6, 6) & image.rect();
            if (square.isEmpty() || outer == square) {
                continue;
            }
            std::array<qint64, 3> sum {};
            qint64 ring = 0;
            for (int y = outer.top(); y <= outer.bottom(); ++y) {
                for (int x = outer.left(); x <= outer.right(); ++x) {
                    if (!square.contains(x, y)) {
                        const QRgb pixel = image.pixel(x, y);
                        sum = { sum[0] + qRed(pixel), sum[1] + qGreen(pixel), sum[2] + qBlue(pixel) };
                        ++ring;
                    }
                }
            }
            int differing = 0;
            for (int y = square.top(); y <= square.bottom(); ++y) {
                for (int x = square.left(); x <= square.right(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    differing += std::abs(qRed(pixel) - int(sum[0] / ring)) > 16
                            || std::abs(qGreen(pixel) - int(sum[1] / ring)) > 16
                            || std::abs(qBlue(pixel) - int(sum[2] / ring)) > 16
                        ? 1
                        : 0;
                }
            }
            if (differing > 0) {
                unlike = true;
                faults.where.append(QStringLiteral("%1 pixels unlike the ring round our window at %2,%3 %4x%5")
                                        .arg(differing)
                                        .arg(window.x())
                                        .arg(window.y())
                                        .arg(window.width())
                                        .arg(window.height()));
            }
        }
        faults.withASquareUnlikeItsRing += unlike ? 1 : 0;
    }
    return faults;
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

// Where the window of another program lies: the whole cursor's display, round the buddy's resting place.
const QRect beneathWindowRect(0, 0, 2560, 1440);

// Another program's window over the whole cursor's display, beneath everything of pemo's, as a person's editor or
// browser would be: a grey a little lighter than the desktop's, which its program paints whenever the server says a
// part is exposed (its window has no background of its own, as toolkits make windows). A screenshot shows it where
// the buddy was only if that program painted it again there; the buddy's pixels or the desktop's grey in its place
// are what the screenshot checks find.
int beneathProgram(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    class Plain : public QRasterWindow
    {
    protected:
        void paintEvent(QPaintEvent *event) override
        {
            QPainter(this).fillRect(event->rect(), QColor(0x94, 0x94, 0x94));
        }
    };
    Plain window;
    window.setTitle(QStringLiteral("Beneath"));
    window.setFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(beneathWindowRect);
    window.show();
    // Started after pemo: below all of its windows.
    window.lower();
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

// The viewable top-level windows of process `pid`, root coordinates.
QList<QRect> windowsOf(Display *display, qint64 pid)
{
    Window root = None;
    Window parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    QList<QRect> windows;
    if (!XQueryTree(display, XDefaultRootWindow(display), &root, &parent, &children, &count)) {
        return windows;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes {};
        if (isWindowOf(display, children[i], pid) && XGetWindowAttributes(display, children[i], &attributes)
            && attributes.map_state == IsViewable) {
            windows.append(QRect(attributes.x, attributes.y, attributes.width, attributes.height));
        }
    }
    if (children) {
        XFree(children);
    }
    return windows;
}

// Where trayer's window lies on the screen: pemo's icon is in it, as any program's tray icon is in a screenshot.
QRect trayerArea(Display *display)
{
    Window root = None;
    Window parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    QRect area;
    if (!XQueryTree(display, XDefaultRootWindow(display), &root, &parent, &children, &count)) {
        return area;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XClassHint hint {};
        XWindowAttributes attributes {};
        if (XGetClassHint(display, children[i], &hint)) {
            if (QByteArray(hint.res_class).toLower() == "trayer"
                && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
                area |= QRect(attributes.x, attributes.y, attributes.width, attributes.height);
            }
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    if (children) {
        XFree(children);
    }
    return area;
}

// What differs from the desktop claimed in DESKTOP ("xcompmgr", "xcompmgr-c" for one that draws shadows, or "none"):
// whether a compositing manager owns the screen, and whether it shadows a window it shows (a plain window mapped for
// a moment on the right display, where the buddy never goes). Empty when the desktop is the one claimed.
QString desktopDiffers(Display *display, const QString &claim)
{
    const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
    // A compositor just started takes the screen in a moment.
    const bool composited = claim != QStringLiteral("none")
        ? waitFor([&] { return XGetSelectionOwner(display, selection) != None; }, 5000)
        : XGetSelectionOwner(display, selection) != None;
    if (claim == QStringLiteral("none")) {
        return composited ? QStringLiteral("a compositing manager runs") : QString();
    }
    if (claim != QStringLiteral("xcompmgr") && claim != QStringLiteral("xcompmgr-c")) {
        return QStringLiteral("DESKTOP is xcompmgr, xcompmgr-c or none");
    }
    if (!composited) {
        return QStringLiteral("no compositing manager runs");
    }
    const Window rootWindow = XDefaultRootWindow(display);
    const QRect frame(4000, 1000, 120, 120);
    const Window window = XCreateSimpleWindow(display, rootWindow, frame.x(), frame.y(), unsigned(frame.width()),
        unsigned(frame.height()), 0, 0, WhitePixel(display, DefaultScreen(display)));
    XMapRaised(display, window);
    XSync(display, False);
    const auto pixel = [&](QPoint at) {
        XImage *image = XGetImage(display, rootWindow, at.x(), at.y(), 1, 1, AllPlanes, ZPixmap);
        const QRgb value = image ? QRgb(XGetPixel(image, 0, 0)) : 0;
        if (image) {
            XDestroyImage(image);
        }
        return value;
    };
    const bool shown = waitFor([&] { return qGreen(pixel(frame.center())) == 255; }, 5000);
    // Beside each edge, a few pixels out: a shadow darkens the grey there on one side or another.
    int darkest = 255;
    for (const QPoint at : { QPoint(frame.left() - 6, frame.center().y()), QPoint(frame.center().x(), frame.top() - 6),
             QPoint(frame.right() + 6, frame.center().y()), QPoint(frame.center().x(), frame.bottom() + 6) }) {
        darkest = std::min(darkest, qGreen(pixel(at)));
    }
    const int desktop = qGreen(pixel(frame.center() + QPoint(0, 200)));
    XDestroyWindow(display, window);
    XSync(display, False);
    if (!shown) {
        return QStringLiteral("the compositor did not show a window");
    }
    const bool shadowed = darkest < desktop - 8;
    if (shadowed != (claim == QStringLiteral("xcompmgr-c"))) {
        return shadowed ? QStringLiteral("the compositor draws shadows")
                        : QStringLiteral("the compositor draws no shadows");
    }
    return {};
}

// A time of the probe's clock (ms since it started) on the screen tracker's.
BuddyScreenTracker::Clock::time_point trackerTime(double probeMs)
{
    const auto sinceStart = std::chrono::nanoseconds(clockSinceStart.nsecsElapsed());
    return BuddyScreenTracker::Clock::now() - sinceStart
        + std::chrono::duration_cast<BuddyScreenTracker::Clock::duration>(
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
    if (argc >= 2 && QByteArray(argv[1]) == "--beneath-program") {
        return beneathProgram(argc, argv);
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
    QByteArray chatBody;
    QObject::connect(&backend, &LoopbackHttpServer::requestReceived, [&](const RecordedRequest &request) {
        if (request.path == QStringLiteral("/chat")) {
            chatAt = now();
            chatBody = request.body;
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

    // The figures are of the desktop they name, or of none.
    const QString desktop = qEnvironmentVariable("DESKTOP", QStringLiteral("xcompmgr"));
    if (QGuiApplication::screens().size() != 2) {
        std::fprintf(
            stderr, "the X server shows %lld displays, not two\n", qlonglong(QGuiApplication::screens().size()));
        return 1;
    }
    if (const QString differs = desktopDiffers(display, desktop); !differs.isEmpty()) {
        std::fprintf(stderr, "not the desktop claimed (%s): %s\n", qPrintable(desktop), qPrintable(differs));
        return 1;
    }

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
    ReleaseSteps releaseSteps;
    releaseSteps.watch(pemo);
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
    // Beneath pemo's windows from now on, another program's (after the buddy's cost at rest is measured, which is
    // measured against the desktop alone).
    const QPoint beneathCheck(1500, 200);
    QProcess beneath;
    beneath.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    beneath.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--beneath-program") });
    const auto beneathShown = [&] {
        XImage *image = XGetImage(
            display, XDefaultRootWindow(display), beneathCheck.x(), beneathCheck.y(), 1, 1, AllPlanes, ZPixmap);
        const bool shown = image && qGreen(QRgb(XGetPixel(image, 0, 0))) == 0x94;
        if (image) {
            XDestroyImage(image);
        }
        return shown;
    };
    if (!beneath.waitForStarted() || !waitFor(beneathShown, 10000)) {
        std::fprintf(stderr, "the window beneath the buddy did not show\n");
        return 1;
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
    BuddyScreenTracker tracker(buddyDisplay);
    if (!tracker.unavailable().empty()) {
        std::fprintf(stderr, "the screen tracker cannot look: %s\n", tracker.unavailable().c_str());
        return 1;
    }
    tracker.setRealTimePriority(true);
    const QRect trayArea = trayerArea(display);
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

        // The buddy is looked at from the key-down on, where it rests and wherever the screen changes.
        tracker.start();
        if (!waitFor([&] { return tracker.lastLook().has_value(); }, 5000)) {
            std::fprintf(stderr, "the screen tracker does not look\n");
            return 1;
        }
        if (!tracker.lastLook()->buddyShown) {
            std::fprintf(stderr, "run %d: the buddy is not on the screen before the key-down\n", run + 1);
            return 1;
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
        // Where our windows are as the question ends, and again once the screen was captured: what lies beneath
        // them in the screenshots is checked against the desktop round them.
        QList<QRect> ourWindows = windowsOf(display, pid);
        chatBody.clear();
        releaseSteps.reset();
        const double up = keys(false);
        const MainThreadPing::Clock::time_point releasedAt = MainThreadPing::Clock::now();
        if (!waitFor([&] { return chatAt >= 0; }, 20000)) {
            std::fprintf(stderr, "run %d: no /chat request\n", run + 1);
            continue;
        }
        figures.add(QStringLiteral("release -> /chat arrives (ms)"), chatAt - up);
        // The request's own steps, once it has arrived (the console may trail the request by a moment).
        waitMs(50);
        releaseSteps.addTo([&](const QString &name, double ms) { figures.add(name, ms); }, up);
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
        ourWindows += windowsOf(display, pid);
        // The fake answers at once: the reply is complete when it arrived, give or take the loopback.
        const double replied = chatAt;
        // The buddy's centre lands 8 px right of and 12 px below the point; the area holds it with room to spare.
        const QRect target(point.x() - 16, point.y() - 16, 56, 56);
        const auto stretches = [&] {
            return Stretches::of(tracker.looks(), trackerTime(replied), target);
        };
        (void)waitFor([&] { return stretches().arrival.has_value(); }, 15000);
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
        // The reply is spoken, the buddy flies back and lands beside the pointer.
        if (!waitFor([&] { return tracker.lastLook() && stretches().landed(tracker.lastLook()->at); }, 20000)) {
            // Where it was seen last tells a buddy that stayed away from one that rests a few pixels off.
            const Stretches seen = stretches();
            std::optional<BuddyScreenTracker::Look> lastSeen;
            for (const BuddyScreenTracker::Look &look : tracker.looks()) {
                lastSeen = look.buddyShown ? std::optional(look) : lastSeen;
            }
            const QPoint last = lastSeen ? lastSeen->buddy.center() : QPoint();
            std::fprintf(stderr,
                "run %d: the buddy was not seen back at its resting place (%d,%d; it %s the point, last seen at %d,%d "
                "%s)\n",
                run + 1, seen.resting.x(), seen.resting.y(),
                seen.departure ? "had left" : (seen.arrival ? "had not left" : "never reached"), last.x(), last.y(),
                lastSeen ? qPrintable(
                    QStringLiteral("%1 ms before the last look")
                        .arg(std::chrono::duration<double, std::milli>(tracker.lastLook()->at - lastSeen->at).count(),
                            0, 'f', 1))
                         : "never");
        }
        tracker.stop();
        if (tracker.failedReads() > 0) {
            std::fprintf(stderr, "run %d: the X server refused %d of the screen tracker's reads\n", run + 1,
                tracker.failedReads());
            return 1;
        }
        addBuddyFrames(
            figures, tracker.looks(), trackerTime(down), trackerTime(up), trackerTime(replied), target, run + 1);
        // The screenshots are looked at once the turn's screen is watched no more.
        const ScreenshotFaults shots
            = screenshotFaults(chatBody, { buddyDisplay, buddyDisplay.translated(2560, 0) }, ourWindows, trayArea);
        if (shots.screenshots != 2) {
            std::fprintf(stderr, "run %d: the request holds %d screenshots, not one of each of the two displays\n",
                run + 1, shots.screenshots);
            return 1;
        }
        figures.add(QStringLiteral("screenshots with any of our pixels"), shots.withOurPixels);
        figures.add(QStringLiteral("screenshots with a square unlike its ring"), shots.withASquareUnlikeItsRing);
        if (!shots.where.isEmpty()) {
            std::fprintf(
                stderr, "run %d: screenshots: %s\n", run + 1, qPrintable(shots.where.join(QStringLiteral("; "))));
        }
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
    std::printf("desktop: %s\n", qPrintable(desktop));
    std::printf("load average at the end: %s\n", qPrintable(ProbeStatistics::loadAverage()));
    std::printf("memory signed in, idle, by mapping (MB): %s\n", qPrintable(idleBreakdown));
    // SUMMARY names a file that gets every figure as a line of tab-separated fields, for bench/pemo-turn's table
    // over several series: name, median, p90, sum, count.
    QFile summary(qEnvironmentVariable("SUMMARY"));
    if (!summary.fileName().isEmpty() && !summary.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(summary.fileName()));
    }
    std::printf("%-48s %8s %8s %8s  %s\n", "figure", "median", "p90", "first", "all");
    for (const auto &[name, values] : figures.series) {
        if (summary.isOpen()) {
            summary.write(QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                              .arg(name)
                              .arg(ProbeStatistics::percentile(values, 0.5), 0, 'f', 1)
                              .arg(ProbeStatistics::percentile(values, 0.9), 0, 'f', 1)
                              .arg(std::accumulate(values.begin(), values.end(), 0.0), 0, 'f', 1)
                              .arg(values.size())
                              .toUtf8());
        }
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
    beneath.terminate();
    beneath.waitForFinished(10000);
    pemo.terminate();
    pemo.waitForFinished(10000);
    XCloseDisplay(display);
    return 0;
}
