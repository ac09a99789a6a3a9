#include "app/ProcessEndSignals.h"

#include "support/OwnProcess.h"

#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The handlers are the whole process's: the test runs in a process of its own. Each signal that ends Pemo asks for
// the end once, through the event loop; SIGPIPE asks for nothing, and a write to a reader that went away fails
// quietly; a program started afterwards still meets a broken pipe as programs do.
TEST(ProcessEndSignalsTest, EndingSignalsAskForTheEndThroughTheEventLoopAndBrokenPipesAreQuiet)
{
    if (!OwnProcess::isActive()) {
        EXPECT_TRUE(OwnProcess::runCurrentTest());
        return;
    }
    ProcessEndSignals endSignals;
    ASSERT_TRUE(endSignals.start());
    std::vector<int> asked;
    QObject::connect(&endSignals, &ProcessEndSignals::endRequested, [&asked](int signal) { asked.push_back(signal); });

    const struct {
        std::vector<int> raised;
        std::vector<int> asked;
    } cases[] = {
        { { SIGTERM }, { SIGTERM } },
        { { SIGINT }, { SIGINT } },
        { { SIGHUP }, { SIGHUP } },
        { { SIGPIPE, SIGTERM }, { SIGTERM } },
        { { SIGHUP, SIGTERM }, { SIGHUP, SIGTERM } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(ProcessEndSignals::nameOf(c.raised.front()).toStdString());
        asked.clear();
        for (const int signal : c.raised) {
            ASSERT_EQ(::raise(signal), 0);
        }
        EXPECT_TRUE(asked.empty()) << "asked from the event loop, not from the handler";
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() >= c.asked.size(); }));
        EXPECT_EQ(asked, c.asked);
    }

    int pipe[2] = { -1, -1 };
    ASSERT_EQ(::pipe(pipe), 0);
    ::close(pipe[0]);
    errno = 0;
    EXPECT_EQ(::write(pipe[1], "line\n", 5), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(pipe[1]);

    // Started as the desktop's launcher starts programs, which leaves the signals' handling as it finds it.
    const int status = std::system("kill -PIPE $$; exit 0");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "status " << status;
}
