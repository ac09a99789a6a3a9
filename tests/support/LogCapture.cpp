/*
 * Swaps in a log sink that appends each line under a mutex, so lines written from several threads
 * are kept. The destructor puts the previous sink back.
 */
#include "support/LogCapture.h"

LogCapture::LogCapture()
{
    m_previous = Log::setSink([this](Log::Level, const QString &line) {
        std::lock_guard lock(m_mutex);
        m_lines.append(line);
    });
}

LogCapture::~LogCapture()
{
    Log::setSink(std::move(m_previous));
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(const QString &fragment) const
{
    std::lock_guard lock(m_mutex);
    for (const QString &line : m_lines) {
        if (line.contains(fragment)) {
            return true;
        }
    }
    return false;
}
