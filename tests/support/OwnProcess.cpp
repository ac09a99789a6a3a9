/*
 * runCurrentTest() relaunches this executable with a gtest filter naming only the current suite
 * and test, and sets the marker variable that isActive() checks in the child. Output is forwarded,
 * and the call waits without a timeout. It succeeds only on a normal exit with code 0, and returns
 * false outside a running test.
 */
#include "support/OwnProcess.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const char marker[] = "PEMO_TEST_OWN_PROCESS";

} // namespace

namespace OwnProcess {

bool isActive()
{
    return qEnvironmentVariableIsSet(marker);
}

bool runCurrentTest()
{
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    if (!test) {
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.setProcessEnvironment(environment);
    run.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=%1.%2")
                .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name())) });
    return run.waitForFinished(-1) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

} // namespace OwnProcess
