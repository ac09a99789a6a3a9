#pragma once

#include "core/Log.h"

#include <QStringList>

#include <mutex>

// Collects the log lines written while it exists (and keeps them off the console).
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &fragment) const;

private:
    Log::Sink m_previous;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};
