#pragma once

#include <QString>

#include <functional>
#include <string_view>

// Console diagnostics. Each line carries the component's own marker ("🎯 Pemo: ", "🎙️ BuddyDictationManager: "),
// written by the caller. Lines never contain secrets: tokens, keys, passwords, request headers and callback
// URLs stay out of every message.
class Log
{
public:
    enum class Level { Info, Warning, Error };
    using Sink = std::function<void(Level, const QString &)>;

    static void info(const QString &message);
    static void warning(const QString &message);
    static void error(const QString &message);

    // Writes the message and stops the process: only for defects of the build's own configuration.
    [[noreturn]] static void fatal(const QString &message);

    // Replaces the console for this process until the returned previous sink is put back (tests use LogCapture).
    static Sink setSink(Sink sink);

private:
    static void write(Level level, const QString &message);
};
