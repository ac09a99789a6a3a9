#pragma once

#include <QObject>
#include <QString>

// The signals by which others end the process, turned into Pemo's own end. SIGTERM (the desktop ending the session),
// SIGINT (Control+C) and SIGHUP (the terminal it was started from closed) each ask for the end through the event loop:
// their handler only writes the signal's number, which the loop reads. SIGPIPE (a reader of Pemo's output went away)
// is caught and dropped, so such a write fails quietly instead of ending the process; caught rather than ignored,
// since a program Pemo starts then begins with the usual handling of it.
class ProcessEndSignals : public QObject
{
    Q_OBJECT

public:
    explicit ProcessEndSignals(QObject *parent = nullptr);

    // From the start of the process, before anything is written: a write to a reader that went away fails quietly.
    static void keepBrokenPipesQuiet();
    // Handles the ending signals from now on (one instance at a time). False when that could not be set up: they
    // then end the process as usual.
    bool start();

    // "SIGTERM", "SIGHUP"...
    static QString nameOf(int signal);

Q_SIGNALS:
    // Once per signal that arrived; on this object's thread.
    void endRequested(int signal);
};
