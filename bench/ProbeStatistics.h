#pragma once

#include <QFile>
#include <QString>

#include <algorithm>
#include <vector>

// What the outside probes of the installed application print with their figures.
namespace ProbeStatistics {

// The p-quantile (0..1) of `values`, interpolated between neighbours; -1 for none.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const double rank = p * double(values.size() - 1);
    const auto low = size_t(rank);
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - double(low));
}

// The machine's load average as /proc/loadavg gives it.
inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
}

} // namespace ProbeStatistics
