// Helper of bench/pemo-turn, not a Google Benchmark: drives whole push-to-talk turns of the installed pemo from
// outside the process and times what a person feels, each against a reference taken in the same run:
//   key-down -> pemo's recording stream exists           (reference: parecord's stream opening)
//   key release -> the "/chat" request arrives
//   "/tts" answered -> pemo's playback stream exists      (reference: paplay's stream opening)
//   "/chat" answered -> the buddy moves off its resting spot, leaves the pointer, and shows at the named point
//   resident memory (VmRSS of pemo and its children): signed in and idle, peak of the turn, after the turn; where
//   pemo's own memory lies (heap, shared-memory segments, libraries, files) when idle and after each turn.
//   the longest stall of pemo's main thread from key-down until the buddy is back (X pings, MainThreadPing.h),
//   next to the longest one of the same process at rest; where each began goes to the log.
// Keys are injected with XTest, streams are seen as the sound server announces them (`pactl subscribe`), requests
// as the loopback backend receives them; only the buddy's pixels are polled (every 4 ms, a small area).
// With IDLE_WINDOWS set, it first measures what the buddy costs at rest, before any turn: CPU time of pemo, the X
// server (XSERVER_PID) and the compositor (COMPOSITOR_PID) as a share of one core, in windows of IDLE_WINDOW_SECONDS
// (default 10), while the buddy is still and once it is bored; the reference is the same desktop before pemo starts.
// Usage (inside the session bench/pemo-turn prepares): bench_PemoTurnProbe <bundle> <runs> <question.wav>
//   <pointX> <pointY> <pauseSeconds>

#include "MainThreadPing.h"
#include "ProbeStatistics.h"
#include "account/AuthClientFactory.h"
#include "account/HostedAuthClient.h"
#include "account/PKCE.h"
#include "core/PropertyList.h"
#include "core/UserDefaults.h"
#include "support/FakeBackendServer.h"
#include "support/FakeHostedAuthServer.h"
#include "support/ScreenPixels.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace {

QElapsedTimer clockSinceStart;

double now()
{
    return double(clockSinceStart.nsecsElapsed()) / 1e6;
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

// CPU time of `pid` over all its threads, in seconds (scheduler accounting: finer than the tick counts of stat).
double cpuSeconds(qint64 pid)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly)) {
            total += stat.readAll().split(' ').value(0).toDouble() / 1e9;
        }
    }
    return total;
}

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
    // The first announcement of `kind` on `facility` after `since`, waiting up to `timeoutMs`.
    std::optional<Event> next(const QString &kind, const QString &facility, double since, int timeoutMs = 20000)
    {
        std::optional<Event> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const Event &event : m_events) {
                    if (event.at >= since && event.kind == kind && event.facility == facility) {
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
    void add(const QString &name, double value) { series[name].push_back(value); }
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

// The longest stall of pemo's main thread since `ping` was last reset, and the X server's longest round trip, as
// figures named after `stretch`; where the stall began (ms after `reference`, taken at the probe's `referenceAt`)
// and what the ping's answer and the server took then go to the log.
void addLongestStall(Figures &figures, const MainThreadPing &ping, const QString &stretch, const char *reference,
    double referenceAt, int run)
{
    if (!ping.isRunning()) {
        return;
    }
    const MainThreadPing::Stall stall = ping.longest();
    figures.add(QStringLiteral("longest main-thread stall %1 (ms)").arg(stretch), stall.milliseconds);
    figures.add(QStringLiteral("longest X server round trip %1 (ms)").arg(stretch), ping.longestServerRoundTrip());
    const double sentAt
        = now() - std::chrono::duration<double, std::milli>(MainThreadPing::Clock::now() - stall.sentAt).count();
    std::fprintf(stderr,
        "run %d: longest main-thread stall %s %.1f ms (ping answered in %.1f, server %.1f), from %+.1f ms after %s\n",
        run, qPrintable(stretch), stall.milliseconds, stall.answerMilliseconds, stall.serverMilliseconds,
        sentAt - referenceAt, reference);
}

} // namespace

int main(int argc, char **argv)
{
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

    // The bundle's configuration points at the fakes.
    const auto built = PropertyList::parseFile(bundle + QStringLiteral("/share/pemo/Info.plist"));
    if (!built) {
        std::fprintf(stderr, "no Info.plist in %s\n", argv[1]);
        return 1;
    }
    QVariantMap info = TestEnvironment::pointedAtFakes(built->toMap(), auth.baseUrl(), backend.baseUrl());
    info.insert(QStringLiteral("VoiceTranscriptionProvider"), QStringLiteral("apple"));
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
    XWarpPointer(display, None, XDefaultRootWindow(display), 0, 0, 0, 0, 600, 1200);
    XSync(display, False);

    const int idleWindows = qEnvironmentVariableIntValue("IDLE_WINDOWS");
    const int idleWindowMs = 1000
        * (qEnvironmentVariableIsSet("IDLE_WINDOW_SECONDS") ? qEnvironmentVariableIntValue("IDLE_WINDOW_SECONDS") : 10);
    const qint64 xServer = qEnvironmentVariableIntValue("XSERVER_PID");
    const qint64 compositor = qEnvironmentVariableIntValue("COMPOSITOR_PID");
    Figures figures;
    // Shares of one core (%) over one window each, per process and in total.
    const auto measureIdle = [&](const QString &label, const QList<qint64> &pids) {
        for (int window = 0; window < idleWindows; ++window) {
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
                const char *names[] = { "X server", "compositor", "pemo" };
                figures.add(QStringLiteral("%1: %2 (% of a core)").arg(label, QLatin1String(names[i])), share);
            }
            figures.add(QStringLiteral("%1: total (% of a core)").arg(label), total);
        }
    };
    if (idleWindows > 0) {
        measureIdle(QStringLiteral("ref: desktop alone"), { xServer, compositor });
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
        measureIdle(QStringLiteral("buddy still"), { xServer, compositor, pid });
        // Bored a minute after the pointer last moved, which was before the buddy showed.
        QTest::qWait(int(std::max<qint64>(0, 65000 - sinceShown.elapsed())));
        measureIdle(QStringLiteral("buddy bored"), { xServer, compositor, pid });
        std::fprintf(stderr, "idle measured (load %s)\n", qPrintable(ProbeStatistics::loadAverage()));
    }
    figures.add(QStringLiteral("memory signed in, idle (MB)"), residentMegabytes(pid));
    MainThreadPing ping(pid, "Pemo overlay");
    if (!ping.isRunning()) {
        std::fprintf(stderr, "no window of pemo answers X pings: main-thread stalls are not measured\n");
    }
    // Reference: the same process at rest, before the first turn.
    const double restFrom = now();
    ping.reset();
    QTest::qWait(2000);
    addLongestStall(figures, ping, QStringLiteral("at rest (ref)"), "the rest began", restFrom, 0);
    const QString idleBreakdown = memoryBreakdown(pid);
    for (int run = 0; run < runs; ++run) {
        // The first run is the first question of the process; later ones follow a quiet pause.
        if (run > 0) {
            QTest::qWait(pauseMs);
        }
        XWarpPointer(display, None, XDefaultRootWindow(display), 0, 0, 0, 0, 600, 1200);
        XSync(display, False);
        QTest::qWait(300);

        // Reference: a plain recording stream's opening, timed the same way.
        double referenceStart = now();
        QProcess reference;
        reference.start(QStringLiteral("parecord"), { QStringLiteral("/dev/null") });
        if (const auto opened = streams.next(QStringLiteral("new"), QStringLiteral("source-output"), referenceStart)) {
            figures.add(QStringLiteral("ref: parecord start -> recording stream (ms)"), opened->at - referenceStart);
        }
        reference.kill();
        reference.waitForFinished();
        QTest::qWait(300);

        double peak = 0;
        QTimer memory;
        QObject::connect(&memory, &QTimer::timeout, [&] { peak = std::max(peak, residentMegabytes(pid)); });
        memory.start(20);

        chatAt = ttsAt = -1;
        ping.reset();
        const double down = keys(true);
        const auto recording = streams.next(QStringLiteral("new"), QStringLiteral("source-output"), down);
        if (recording) {
            figures.add(QStringLiteral("key-down -> recording stream (ms)"), recording->at - down);
        }
        QTest::qWait(300);
        QProcess player;
        player.start(QStringLiteral("paplay"), { question });
        player.waitForFinished(30000);
        QTest::qWait(300);
        const double up = keys(false);
        if (!QTest::qWaitFor([&] { return chatAt >= 0; }, 20000)) {
            std::fprintf(stderr, "run %d: no /chat request\n", run + 1);
            continue;
        }
        figures.add(QStringLiteral("release -> /chat arrives (ms)"), chatAt - up);
        // The fake answers at once: the reply is complete when it arrived, give or take the loopback.
        const double replied = chatAt;
        const QRect target(point.x() - 16, point.y() - 16, 56, 56);
        const QRect rest(600, 1200, 80, 80);
        double leftAt = -1;
        double arrivedAt = -1;
        double movingAt = -1;
        (void)QTest::qWaitFor(
            [&] {
                if (movingAt < 0 && buddyOffItsRestingSpot(rest, QPointF(635, 1225))) {
                    movingAt = now();
                }
                if (leftAt < 0 && !ScreenPixels::showsBuddyBlue(rest)) {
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
        if (QTest::qWaitFor([&] { return ttsAt >= 0; }, 20000)) {
            if (const auto playing = streams.next(QStringLiteral("new"), QStringLiteral("sink-input"), ttsAt)) {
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
        QTest::qWait(4000); // the reply is spoken, the buddy flies back
        addLongestStall(figures, ping, QStringLiteral("of the turn"), "the reply", replied, run + 1);
        memory.stop();
        figures.add(QStringLiteral("memory peak of the turn (MB)"), peak);
        figures.add(QStringLiteral("memory after the turn (MB)"), residentMegabytes(pid));
        std::fprintf(stderr, "run %d memory after the turn: %s\n", run + 1, qPrintable(memoryBreakdown(pid)));
        std::fprintf(stderr, "run %d done (load %s)\n", run + 1, qPrintable(ProbeStatistics::loadAverage()));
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
    pemo.terminate();
    pemo.waitForFinished(10000);
    XCloseDisplay(display);
    return 0;
}
