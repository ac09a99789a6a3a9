/*
 * Turns SIGTERM, SIGINT and SIGHUP into an endRequested emission on the event loop. Each handler
 * writes the signal's number as one byte into one end of a socket pair, and a QSocketNotifier on
 * the other end reads that byte and emits it.
 */
#include "app/ProcessEndSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int endingSignals[] = { SIGTERM, SIGINT, SIGHUP };

// Written by the handlers, read by the event loop.
int signalSockets[2] = { -1, -1 };

// Only write() is called here, which may be called from a signal handler; each of these signal
// numbers fits in one byte.
void onEndingSignal(int signal)
{
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(signalSockets[0], &byte, 1);
}

void onBrokenPipe(int) { }

} // namespace

ProcessEndSignals::ProcessEndSignals(QObject *parent)
    : QObject(parent)
{
}

void ProcessEndSignals::keepBrokenPipesQuiet()
{
    struct sigaction action = {};
    action.sa_handler = onBrokenPipe;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes a system call interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

bool ProcessEndSignals::start()
{
    keepBrokenPipesQuiet();
    // The pair is made only on the first start(); a later call keeps the existing pair.
    if (signalSockets[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0) {
        return false;
    }
    auto *notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(signalSockets[1], &byte, 1) == 1) {
            Q_EMIT endRequested(int(byte));
        }
    });
    struct sigaction action = {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : endingSignals) {
        sigaction(signal, &action, nullptr);
    }
    return true;
}

QString ProcessEndSignals::nameOf(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGPIPE:
        return QStringLiteral("SIGPIPE");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}
