#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <string>

// The real pemo bundle as the end-to-end tests drive it: installed the way the README's run command does it, run as
// separate processes whose output is kept for failure messages.
namespace InstalledPemo {

// Generous: start-up under the sanitizers is slow, and nothing here is a measurement.
constexpr int waitMs = 30000;

// Installs the built bundle into `folder` (`cmake --install`) and gives it the built Info.plist with `info` on top.
// Returns the executable; a failure fails the calling test.
void install(const QString &folder, const QVariantMap &info, QString *executable);

// This process's environment for pemo: a real platform instead of the offscreen one, and suppressions (written
// into `scratchFolder`) for what system libraries keep for the life of the process.
QProcessEnvironment environment(const QString &scratchFolder);

// Clicks the middle of the showing object of process `pid` named `name`, once it shows (a failure fails the calling
// test).
void clickShown(qint64 pid, const QString &name);

// The user's browser, put first on the PATH of `environment` as the desktop's opener of web pages: it notes each page
// it is given in `pagesFile` and waits until `finishedFile` exists (the user finished there). The service then sends
// it on to the callback address, which it opens as browsers do, through the desktop's handler of that scheme.
struct FakeBrowser {
    QString pagesFile;
    QString finishedFile;

    static FakeBrowser install(const QString &folder, QProcessEnvironment *environment);
    QStringList pages() const;
    // The user finishes signing in at the provider.
    void finish() const;
};

} // namespace InstalledPemo

// A pemo process whose output is kept for the failure message; killed when it goes out of scope, whatever happened
// in between.
class PemoProcess
{
public:
    PemoProcess(const QString &executable, const QProcessEnvironment &environment, const QStringList &arguments = {});
    ~PemoProcess();
    PemoProcess(const PemoProcess &) = delete;
    PemoProcess &operator=(const PemoProcess &) = delete;

    QProcess &process() { return m_process; }
    // The event loop keeps running meanwhile, so the loopback fakes keep answering.
    bool waitForExit();
    QString output();
    std::string tail() { return output().right(4000).toStdString(); }

private:
    QProcess m_process;
    QByteArray m_output;
};
