#include "platform/linux/LinuxApplicationLauncher.h"

#include "core/Async.h"
#include "realtime/PemoDesktopActionExecutionError.h"
#include "realtime/PemoDesktopActionExecutor.h"
#include "support/FakeDesktopActionApprovalPresenter.h"
#include "support/FakeWindowList.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A desktop-entry database of its own: the user's entries and one system folder, nothing of this machine's. Each
// entry leaves a marker file named after it when it is started, so a start shows whatever its command line was.
class DesktopEntryDatabase
{
public:
    DesktopEntryDatabase()
    {
        // GIO reads these once, at its first use in the process.
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("home"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(path(QStringLiteral("system"))));
        qputenv("XDG_CURRENT_DESKTOP", "PemoTest");
    }

    QString path(const QString &relative) const { return m_root.path() + QLatin1Char('/') + relative; }
    QString marker(const QString &name) const { return path(QStringLiteral("ran-") + name); }
    QStringList markers() const { return QDir(m_root.path()).entryList({ QStringLiteral("ran-*") }, QDir::Files); }

    // Writes applications/<relative> under the user's folder (or the system one) with `extra` keys. Its command
    // line leaves the marker unless `exec` gives another.
    void add(const QString &relative, const QString &name, const QString &extra = {}, bool system = false,
        const QString &exec = {})
    {
        const QString file = path(
            (system ? QStringLiteral("system") : QStringLiteral("home")) + QStringLiteral("/applications/") + relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile entry(file);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        const QString marker = this->marker(QFileInfo(relative).completeBaseName());
        const QString command = exec.isEmpty() ? QStringLiteral("touch \"%1\"").arg(marker) : exec;
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n%3")
                        .arg(name, command, extra)
                        .toUtf8());
    }

private:
    QTemporaryDir m_root;
};

} // namespace

// Only entries shown to the user are offered, found or started; an id that is not a valid desktop-file id is never
// looked up; and no name or id a request can carry makes anything run except the entry it names.
TEST(LinuxApplicationLauncherTest, OnlyShownEntriesAreFoundAndNothingElseEverRuns)
{
    DesktopEntryDatabase database;
    database.add(QStringLiteral("org.example.Editor.desktop"), QStringLiteral("Editor"));
    database.add(QStringLiteral("org.example.Viewer.desktop"), QStringLiteral("Viewer"),
        QStringLiteral("StartupWMClass=ViewerMain\n"), true);
    database.add(QStringLiteral("vendor/tool.desktop"), QStringLiteral("Vendor Tool"));
    database.add(
        QStringLiteral("org.example.Hidden.desktop"), QStringLiteral("Hidden"), QStringLiteral("Hidden=true\n"));
    database.add(
        QStringLiteral("org.example.Quiet.desktop"), QStringLiteral("Quiet"), QStringLiteral("NoDisplay=true\n"));
    database.add(QStringLiteral("org.example.Elsewhere.desktop"), QStringLiteral("Elsewhere"),
        QStringLiteral("OnlyShowIn=OtherDesktop;\n"));
    database.add(QStringLiteral("org.example.Link.desktop"), QStringLiteral("Link"),
        QStringLiteral("Type=Link\nURL=file:///etc/passwd\n"));
    // Programs that only run another: every window of what they run would carry their name.
    database.add(QStringLiteral("org.example.Script.desktop"), QStringLiteral("Script"), {}, false,
        QStringLiteral("python3.11 /opt/example/script.py"));
    database.add(QStringLiteral("org.example.Wrapped.desktop"), QStringLiteral("Wrapped"), {}, false,
        QStringLiteral("env LANG=C pemo-wrapped"));

    LinuxApplicationLauncher launcher;
    QStringList shown;
    for (const DesktopApplication &application : launcher.desktopApplications()) {
        shown.append(application.id + QLatin1Char(' ') + application.name + QLatin1Char(' ')
            + application.windowClasses.join(u','));
    }
    shown.sort();
    EXPECT_EQ(shown,
        (QStringList { QStringLiteral("org.example.Editor.desktop Editor org.example.Editor,touch"),
            QStringLiteral("org.example.Script.desktop Script org.example.Script"),
            QStringLiteral("org.example.Viewer.desktop Viewer ViewerMain"),
            QStringLiteral("org.example.Wrapped.desktop Wrapped org.example.Wrapped"),
            QStringLiteral("vendor-tool.desktop Vendor Tool vendor-tool,touch") }));

    struct Lookup {
        QString id;
        std::optional<QString> found;
    };
    const Lookup lookups[] {
        { QStringLiteral("org.example.Editor"), QStringLiteral("org.example.Editor.desktop") },
        { QStringLiteral("vendor-tool.desktop"), QStringLiteral("vendor-tool.desktop") },
        { QStringLiteral("org.example.Hidden.desktop"), std::nullopt },
        { QStringLiteral("org.example.Quiet.desktop"), std::nullopt },
        { QStringLiteral("org.example.Elsewhere.desktop"), std::nullopt },
        { QStringLiteral("org.example.Link.desktop"), std::nullopt },
        { QStringLiteral("vendor/tool.desktop"), std::nullopt },
        { database.path(QStringLiteral("home/applications/org.example.Editor.desktop")), std::nullopt },
    };
    for (const Lookup &lookup : lookups) {
        SCOPED_TRACE(lookup.id.toStdString());
        const std::optional<DesktopApplication> application = launcher.desktopApplication(lookup.id);
        EXPECT_EQ(application ? std::optional<QString>(application->id) : std::nullopt, lookup.found);
    }
    for (const QString &id :
        { QStringLiteral("org.example.Hidden.desktop"), QStringLiteral("org.example.Quiet.desktop"),
            QStringLiteral("org.example.Elsewhere.desktop"), QStringLiteral("../home/applications/org.example.Editor"),
            database.path(QStringLiteral("home/applications/org.example.Editor.desktop")) }) {
        EXPECT_TRUE(launcher.launchDesktopApplication(id).has_value()) << id.toStdString();
    }

    // Requests as the backend could send them, through the executor, none of which names a shown entry.
    TestEnvironment environment;
    FakeWindowList windows;
    // The user allows everything: what stops these is that they name nothing.
    FakeDesktopActionApprovalPresenter approval(std::make_shared<FakeDesktopActionApprovalPresenter::Log>());
    PemoDesktopActionExecutor executor(&launcher, &windows, &approval, Scheduler::system());
    const QStringList attempts { database.path(QStringLiteral("home/applications/org.example.Editor.desktop")),
        QStringLiteral("../applications/org.example.Editor.desktop"), QStringLiteral(".."),
        QStringLiteral("org.example.Hidden"), QStringLiteral("Hidden"), QStringLiteral("Quiet"),
        QStringLiteral("Elsewhere"), QStringLiteral("Link"), QStringLiteral("touch"),
        QStringLiteral("Editor; touch ") + database.marker(QStringLiteral("shell")),
        QStringLiteral("$(touch ") + database.marker(QStringLiteral("subst")) + QLatin1Char(')'),
        QStringLiteral("file://") + database.path(QStringLiteral("home/applications/org.example.Editor.desktop")),
        QStringLiteral("Editor --help"), QStringLiteral("Edit*"), QString(300, u'E') };
    for (const QString &attempt : attempts) {
        for (const bool byName : { true, false }) {
            SCOPED_TRACE(attempt.left(80).toStdString());
            PemoDesktopActionRequest request;
            request.id = QStringLiteral("r1");
            request.actionType = PemoDesktopActionType::openApplication;
            request.payload.actionType = request.actionType;
            (byName ? request.payload.appName : request.payload.bundleId) = attempt;
            auto result = std::make_shared<std::optional<PemoDesktopActionResultPayload>>();
            spawn(nullptr, [&executor, request, result]() -> QCoro::Task<> {
                QCoro::Task<PemoDesktopActionResultPayload> running = executor.execute(request);
                *result = co_await std::move(running);
            });
            ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 2000));
            EXPECT_EQ((*result)->error,
                PemoDesktopActionExecutionError::description(
                    PemoDesktopActionExecutionError::Code::applicationNotFound));
        }
    }

    // The one shown entry asked for does run; anything wrongly started before it would have left its mark too.
    EXPECT_EQ(database.markers(), QStringList());
    EXPECT_EQ(launcher.launchDesktopApplication(QStringLiteral("vendor-tool.desktop")), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(database.marker(QStringLiteral("tool"))); }, 5000));
    EXPECT_EQ(database.markers(), QStringList { QStringLiteral("ran-tool") });
}
