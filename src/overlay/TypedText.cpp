/*
 * Splits text at grapheme-cluster boundaries, so an accented letter or an emoji sequence stays one
 * string.
 */
#include "overlay/TypedText.h"

#include <QTextBoundaryFinder>

namespace TypedText {

QStringList characters(const QString &text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        // A span between two equal positions would be empty and is not added.
        if (end > start) {
            result << text.mid(start, end - start);
        }
        start = end;
    }
    return result;
}

} // namespace TypedText
