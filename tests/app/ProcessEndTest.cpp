#include "app/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

void sayTheTeardownRan()
{
    std::fputs(", then the teardown at exit", stderr);
}

} // namespace

// The process ends with its status and everything it wrote, still held in a buffer, but without what exit() tears
// down (the handlers registered with atexit, the destructors of statics).
TEST(ProcessEndTest, EndsWithItsStatusAndItsOutputButNoTeardownAtExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            std::atexit(sayTheTeardownRan);
            std::fputs("written before the end", stderr);
            ProcessEnd::withoutLibraryTeardown(3);
        },
        ::testing::ExitedWithCode(3), "written before the end$");
}
