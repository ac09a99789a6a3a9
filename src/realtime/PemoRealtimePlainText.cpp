#include "realtime/PemoRealtimePlainText.h"

#include <QTextBoundaryFinder>

namespace {

// The code point that starts at `index`, and moves `index` past it; an unpaired surrogate reads as U+FFFD.
char32_t nextCodePoint(QStringView text, qsizetype &index)
{
    const char16_t unit = text[index++].unicode();
    if (QChar::isHighSurrogate(unit) && index < text.size() && QChar::isLowSurrogate(text[index].unicode())) {
        return QChar::surrogateToUcs4(unit, text[index++].unicode());
    }
    return QChar::isSurrogate(unit) ? char32_t(QChar::ReplacementCharacter) : char32_t(unit);
}

bool isReorderingCharacter(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) // embeddings and overrides
        || (c >= 0x2066 && c <= 0x2069) // isolates
        || c == 0x200E || c == 0x200F || c == 0x061C; // marks
}

bool isCombiningMark(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

qsizetype utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The longest prefix of `text` that ends on a grapheme boundary and stays within all three limits.
qsizetype fittingPrefix(const QString &text, const PemoRealtimePlainText::Limits &limits)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype graphemes = 0;
    qsizetype codePoints = 0;
    qsizetype bytes = 0;
    qsizetype fitting = 0;
    qsizetype position = 0;
    qsizetype next = 0;
    while ((next = finder.toNextBoundary()) != -1) {
        for (qsizetype index = position; index < next;) {
            ++codePoints;
            bytes += utf8Length(nextCodePoint(text, index));
        }
        ++graphemes;
        if (graphemes > limits.graphemes || codePoints > limits.codePoints || bytes > limits.utf8Bytes) {
            break;
        }
        fitting = next;
        position = next;
    }
    return fitting;
}

} // namespace

QString PemoRealtimePlainText::make(const QString &text, Limits limits, bool keepLineBreaks)
{
    // More than the limits allow is never read: one code point past them is enough to know the text is cut.
    QString plain;
    plain.reserve(std::min(text.size(), limits.codePoints * 2 + 2));
    qsizetype codePoints = 0;
    int marks = 0;
    bool truncated = false;
    qsizetype index = 0;
    while (index < text.size()) {
        if (codePoints > limits.codePoints) {
            truncated = true;
            break;
        }
        char32_t c = nextCodePoint(text, index);
        if (c == u'\r' && index < text.size() && text[index] == u'\n') {
            continue; // CR LF is one break
        }
        if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) {
            c = keepLineBreaks ? u'\n' : u' ';
        } else if (c == u'\t') {
            c = u' ';
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || isReorderingCharacter(c)) {
            continue;
        }
        if (isCombiningMark(c)) {
            if (marks >= maximumCombiningMarksPerCharacter) {
                continue;
            }
            ++marks;
        } else {
            marks = 0;
        }
        if (plain.isEmpty() && QChar::isSpace(c)) {
            continue; // leading white space goes, and counts for nothing
        }
        plain.append(QChar::fromUcs4(c));
        ++codePoints;
    }
    plain = plain.trimmed();
    const qsizetype fitting = fittingPrefix(plain, limits);
    if (fitting == plain.size() && !truncated) {
        return plain;
    }
    return plain.first(fitting).trimmed() + QStringLiteral("…");
}
