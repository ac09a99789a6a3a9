// GoogleTest entry for every test executable: a QApplication (offscreen for the unit tests, the X server of
// scripts/xvfb-suite for the end-to-end ones) and a private HOME-like configuration directory.

#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstring>

// Allocations that system libraries keep for the life of the process (fonts, D-Bus, GLib, sound, media, and the
// speech library's grammar parser). Compiled in, so every way of running a test binary uses the same list.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libpulse.so\n"
           "leak:libgstreamer-1.0.so\n"
           "leak:libsphinxbase.so\n";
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
    return RUN_ALL_TESTS();
}
