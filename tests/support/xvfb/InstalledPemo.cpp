/*
 * Drives an installed copy of the built bundle from the end-to-end tests. install runs cmake
 * --install into a fresh folder and rewrites the installed Info.plist as the built one merged with
 * the test's keys. environment builds the settings each launched process gets, and
 * FakeBrowser::install then prepends its script's folder to that environment's PATH, so it comes
 * before a PemoProcess is started with it. PemoProcess gathers the child's merged output as it
 * arrives. clickShown finds a showing object through LiveAccessibility and clicks it with xdotool.
 */
#include "support/xvfb/InstalledPemo.h"

#include "core/PropertyList.h"
#include "support/LeakSuppressions.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDesktop.h"
#include "support/xvfb/LiveAccessibility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

void InstalledPemo::install(const QString &folder, const QVariantMap &info, QString *executable)
{
    // Starting from an empty folder keeps files left by an earlier run from satisfying the checks
    // below.
    QDir(folder).removeRecursively();
    QProcess install;
    // Merged channels put cmake's errors into the same text that the failure message prints.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"),
        { QStringLiteral("--install"), QStringLiteral(PEMO_BUILD_DIR), QStringLiteral("--prefix"), folder });
    // An ASSERT here returns only from this helper, so the caller must check for a fatal failure
    // before it uses `executable`.
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    *executable = folder + QStringLiteral("/bin/pemo");
    ASSERT_TRUE(QFileInfo(*executable).isExecutable());
    // The installed tree must not hold a development-build file under share/pemo.
    ASSERT_FALSE(QFileInfo::exists(folder + QStringLiteral("/share/pemo/development-build")));

    // The merge starts from the built bundle's Info.plist, not from whatever the install copied.
    const auto built = PropertyList::parseFile(QStringLiteral(PEMO_BUNDLE_DIR "/share/pemo/Info.plist"));
    ASSERT_TRUE(built.has_value());
    QVariantMap merged = built->toMap();
    // Keys of `info` replace built values under the same key and add new ones. For example, a
    // built map {A:1, B:2} with info {B:3, C:4} becomes {A:1, B:3, C:4}.
    for (auto entry = info.cbegin(); entry != info.cend(); ++entry) {
        merged.insert(entry.key(), entry.value());
    }
    QFile plist(folder + QStringLiteral("/share/pemo/Info.plist"));
    // WriteOnly truncates the installed plist, so only the merged map remains.
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
    plist.write(TestEnvironment::plistXml(merged));
}

QProcessEnvironment InstalledPemo::environment(const QString &scratchFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The suppressions file is rewritten on each call, and LSAN_OPTIONS points at it by its full
    // path, replacing any LSAN_OPTIONS already set.
    QFile suppressions(scratchFolder + QStringLiteral("/lsan.supp"));
    EXPECT_TRUE(suppressions.open(QIODevice::WriteOnly));
    suppressions.write(kLeakSuppressions);
    suppressions.close();
    environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions.fileName());
    return environment;
}

void InstalledPemo::clickShown(qint64 pid, const QString &name)
{
    std::optional<QRect> frame;
    // Polls until the object both shows and has a non-empty frame; a match with an empty frame
    // keeps the wait going. On timeout the message lists everything that does show.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (frame = LiveAccessibility::frameOf(pid, name)).has_value() && !frame->isEmpty(); }, waitMs))
        << name.toStdString() << "\n"
        << LiveAccessibility::describe(pid).toStdString();
    // The centre is in screen coordinates, the same kind AT-SPI reported, so no translation is
    // needed.
    XvfbDesktop::xdotool({ QStringLiteral("mousemove"), QString::number(frame->center().x()),
        QString::number(frame->center().y()), QStringLiteral("click"), QStringLiteral("1") });
}

InstalledPemo::FakeBrowser InstalledPemo::FakeBrowser::install(const QString &folder, QProcessEnvironment *environment)
{
    FakeBrowser browser { folder + QStringLiteral("/pages"), folder + QStringLiteral("/finished") };
    EXPECT_TRUE(QDir().mkpath(folder));
    QFile script(folder + QStringLiteral("/xdg-open"));
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // QString::arg fills %1 and %2 with the two files. The script appends its first argument to
    // the pages file, then checks for the finished file every 0.1 s, up to 1200 times. Next it
    // fetches the page without following redirects, takes the Location header and opens it with
    // gio open. It exits 1 on timeout or when there is no Location.
    const char *text = R"sh(#!/bin/sh
printf '%s\n' "$1" >> '%1'
i=0
while [ ! -e '%2' ]; do sleep 0.1; i=$((i + 1)); [ $i -lt 1200 ] || exit 1; done
callback=$(curl -s -o /dev/null -D - "$1" | sed -n 's/^[Ll]ocation: *//p' | tr -d '\r')
[ -n "$callback" ] || exit 1
exec gio open "$callback"
)sh";
    script.write(QString::fromUtf8(text).arg(browser.pagesFile, browser.finishedFile).toUtf8());
    script.close();
    EXPECT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Prepending makes this xdg-open win over any other on the PATH.
    environment->insert(QStringLiteral("PATH"), folder + u':' + environment->value(QStringLiteral("PATH")));
    return browser;
}

QStringList InstalledPemo::FakeBrowser::pages() const
{
    QFile file(pagesFile);
    // A missing file gives an empty list; otherwise there is one entry per noted page, with blank
    // lines skipped.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                          : QStringList();
}

void InstalledPemo::FakeBrowser::finish() const
{
    QFile finished(finishedFile);
    // Creating the file is the whole signal; the script only tests that it exists.
    EXPECT_TRUE(finished.open(QIODevice::WriteOnly));
}

PemoProcess::PemoProcess(
    const QString &executable, const QProcessEnvironment &environment, const QStringList &arguments)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Output is appended on each readyRead while an event loop runs, so it survives the process
    // ending.
    QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += m_process.readAll(); });
    m_process.start(executable, arguments);
}

PemoProcess::~PemoProcess()
{
    // Whatever still runs is killed, then the destructor waits up to 5 s for it to end.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool PemoProcess::waitForExit()
{
    // Polls with the event loop running; false when the process still runs after waitMs.
    return QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, InstalledPemo::waitMs);
}

QString PemoProcess::output()
{
    // Reads what is still buffered, since readyRead may not have been delivered since the last
    // read.
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output);
}
