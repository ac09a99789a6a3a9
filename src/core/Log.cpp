/*
 * Sends each message to an installed sink or, with none, to the console: info to stdout, warnings
 * and errors to stderr, flushed per line.
 */
#include "core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex &sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

Log::Sink &currentSink()
{
    static Log::Sink sink;
    return sink;
}

void writeToConsole(Log::Level level, const QString &message)
{
    const QByteArray line = message.toUtf8();
    std::FILE *stream = level == Log::Level::Info ? stdout : stderr;
    std::fprintf(stream, "%s\n", line.constData());
    std::fflush(stream);
}

} // namespace

void Log::info(const QString &message)
{
    write(Level::Info, message);
}

void Log::warning(const QString &message)
{
    write(Level::Warning, message);
}

void Log::error(const QString &message)
{
    write(Level::Error, message);
}

void Log::fatal(const QString &message)
{
    // fatal() bypasses the sink, so the message reaches the console before abort().
    writeToConsole(Level::Error, message);
    std::abort();
}

Log::Sink Log::setSink(Sink sink)
{
    std::lock_guard lock(sinkMutex());
    Sink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

void Log::write(Level level, const QString &message)
{
    Sink sink;
    {
        std::lock_guard lock(sinkMutex());
        // The sink is copied under the lock and called outside it, so a sink may log or call
        // setSink() itself without deadlock.
        sink = currentSink();
    }
    if (sink) {
        sink(level, message);
    } else {
        writeToConsole(level, message);
    }
}
