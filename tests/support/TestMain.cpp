// GoogleTest entry for every test executable: a QApplication (offscreen for the unit tests, the X server of
// scripts/xvfb-suite for the end-to-end ones) and a private HOME-like configuration directory.

#include "support/LeakSuppressions.h"

#include <QApplication>
#include <QStandardPaths>
#include <QThreadPool>

#include <cstring>
#include <gtest/gtest.h>

// The suite's leak suppressions (support/lsan.supp), compiled in so that every way of running a test binary uses them.
extern "C" const char *__lsan_default_suppressions()
{
    return kLeakSuppressions;
}

int main(int argc, char **argv)
{
    bool listingOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            listingOnly = true;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Qt starts threads; forked death-test children must re-execute instead of inheriting them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (listingOnly) {
        return RUN_ALL_TESTS();
    }
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    const int status = RUN_ALL_TESTS();
    // The shared pool's threads end on their own half a minute after their last task: one ending while the leak
    // check at exit holds the process's threads still can crash the check. Here they end first.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
