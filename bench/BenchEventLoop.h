#pragma once

#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <sys/resource.h>

// Helpers of the benchmarks that watch what a shown window does while left alone.
namespace BenchEventLoop {

// Runs the event loop for a while.
inline void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// User and system CPU time of the process so far.
inline double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU time the process spends while its event loop runs for a while.
inline double cpuSecondsWhileRunningFor(int milliseconds)
{
    const double before = processCpuSeconds();
    runFor(milliseconds);
    return processCpuSeconds() - before;
}

// Counts the paint events of the widgets it is installed on.
class PaintCounter final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

} // namespace BenchEventLoop
