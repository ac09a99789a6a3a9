/*
 * Counts the extended grapheme clusters in the text by stepping through each boundary the finder
 * reports.
 */
#include "core/TextMetrics.h"

#include <QTextBoundaryFinder>

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}
