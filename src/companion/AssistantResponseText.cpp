#include "companion/AssistantResponseText.h"

#include "core/TextMetrics.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

// The patterns keep the dialect of the prompt's tags: \s and \d are Unicode-aware, as the model may write any
// white space. They are built per call; replies are a few hundred characters.
constexpr auto unicode = QRegularExpression::UseUnicodePropertiesOption;
constexpr auto caseInsensitive = QRegularExpression::CaseInsensitiveOption;

QRegularExpression copyNonePattern()
{
    return QRegularExpression(QStringLiteral(R"(\[\s*COPY\s*:\s*none\s*\])"), unicode | caseInsensitive);
}

QRegularExpression copyBlockPattern()
{
    return QRegularExpression(QStringLiteral(R"(\[\s*COPY\s*\]([\s\S]*?)\[/\s*COPY\s*\])"), unicode | caseInsensitive);
}

QRegularExpression pointPattern()
{
    return QRegularExpression(
        QStringLiteral(R"(\[POINT:(?:none|(\d+)\s*,\s*(\d+)(?::([^\]:\s][^\]:]*?))?(?::screen(\d+))?)\]\s*$)"),
        unicode);
}

// A pattern that cannot be built counts as one that does not match.
QRegularExpressionMatch firstMatch(const QRegularExpression &pattern, const QString &text)
{
    if (!pattern.isValid()) {
        return {};
    }
    return pattern.match(text);
}

bool isSpaceOnly(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

// Trims spaces and tabs but keeps line breaks, the way the label is trimmed.
QString trimmedOfSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOnly(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isSpaceOnly(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// Digits only, so the one way to fail is overflow; an overflowing coordinate still lies beyond the image's far
// edge, where the mapping clamps it.
std::optional<double> readCoordinate(const QString &digits)
{
    bool ok = false;
    const double value = digits.toDouble(&ok);
    if (ok || std::isinf(value)) {
        return value;
    }
    return std::nullopt;
}

// Index just past the first `count` user-perceived characters of `text`.
qsizetype graphemePrefixEnd(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            break;
        }
        end = next;
    }
    return end;
}

} // namespace

const QStringList &AssistantResponseText::sentenceTerminators()
{
    static const QStringList terminators {
        QStringLiteral(". "),
        QStringLiteral("! "),
        QStringLiteral("? "),
        QStringLiteral(".\""),
        QStringLiteral("!\""),
        QStringLiteral("?\""),
        QStringLiteral(".\u2019"),
        QStringLiteral("!\u2019"),
        QStringLiteral("?\u2019"),
    };
    return terminators;
}

AssistantResponseParseResult AssistantResponseText::parseAssistantResponse(const QString &response)
{
    QString remaining = response;
    std::optional<QString> copyText;

    const QRegularExpressionMatch none = firstMatch(copyNonePattern(), remaining);
    if (none.hasMatch()) {
        // An explicit "nothing to paste" wins: a copy block in the same reply is left in the text as it stands.
        remaining.remove(none.capturedStart(), none.capturedLength());
    } else {
        const QRegularExpressionMatch block = firstMatch(copyBlockPattern(), remaining);
        if (block.hasMatch()) {
            const QString text = block.captured(1).trimmed();
            if (!text.isEmpty()) {
                copyText = text;
            }
            remaining.remove(block.capturedStart(), block.capturedLength());
        }
    }

    AssistantResponseParseResult result = parsePointTag(remaining);
    result.copyText = copyText;
    return result;
}

AssistantResponseParseResult AssistantResponseText::parsePointTag(const QString &response)
{
    AssistantResponseParseResult result;
    const QRegularExpressionMatch match = firstMatch(pointPattern(), response);
    if (!match.hasMatch()) {
        result.spokenText = response.trimmed();
        return result;
    }

    result.spokenText = response.left(match.capturedStart()).trimmed();
    const std::optional<double> x = match.hasCaptured(1) ? readCoordinate(match.captured(1)) : std::nullopt;
    const std::optional<double> y = match.hasCaptured(2) ? readCoordinate(match.captured(2)) : std::nullopt;
    if (!x || !y) {
        result.elementLabel = QStringLiteral("none");
        return result;
    }

    result.coordinate = QPointF(*x, *y);
    if (match.hasCaptured(3)) {
        result.elementLabel = trimmedOfSpaces(match.captured(3));
    }
    if (match.hasCaptured(4) && !match.captured(4).isEmpty()) {
        bool ok = false;
        const qint64 screen = match.captured(4).toLongLong(&ok, 10);
        // A number too large for an integer is untrusted noise: no screen, so the turn uses the cursor's.
        if (ok) {
            result.screenNumber = screen;
        }
    }
    return result;
}

QString AssistantResponseText::shapeSpokenReply(const QString &text, bool detailRequested)
{
    QStringList words;
    qsizetype wordStart = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool boundary = i == text.size() || text.at(i).isSpace();
        if (boundary && wordStart >= 0) {
            words.append(text.mid(wordStart, i - wordStart));
            wordStart = -1;
        } else if (!boundary && wordStart < 0) {
            wordStart = i;
        }
    }
    const QString line = words.join(u' ').trimmed();
    if (line.isEmpty()) {
        return {};
    }

    const qsizetype cap = detailRequested ? detailedSpokenCharacterCap : spokenCharacterCap;
    if (graphemeCount(line) <= cap) {
        return line;
    }

    const QString prefix = line.left(graphemePrefixEnd(line, cap));
    qsizetype cut = -1;
    for (const QString &terminator : sentenceTerminators()) {
        const qsizetype found = prefix.lastIndexOf(terminator);
        if (found >= 0) {
            cut = std::max(cut, found + terminator.size());
        }
    }
    if (cut < 0) {
        const qsizetype lastSpace = prefix.lastIndexOf(u' ');
        cut = lastSpace >= 0 ? lastSpace : prefix.size();
    }

    const QString kept = prefix.left(cut).trimmed();
    if (kept.endsWith(u'.') || kept.endsWith(u'!') || kept.endsWith(u'?')) {
        return kept;
    }
    return kept + u'.';
}

QString AssistantResponseText::foldCaseAndDiacritics(const QString &text)
{
    const QString decomposed = text.toLower().normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        if (character.category() != QChar::Mark_NonSpacing) {
            folded.append(character);
        }
    }
    return folded.normalized(QString::NormalizationForm_C);
}

QString AssistantResponseText::normalizeTranscriptForGreeting(const QString &transcript)
{
    static const QRegularExpression punctuation(QStringLiteral(R"([^\p{L}\p{N}\s])"), unicode);
    static const QRegularExpression whitespaceRun(QStringLiteral(R"(\s+)"), unicode);
    QString text = foldCaseAndDiacritics(transcript);
    text.replace(punctuation, QStringLiteral(" "));
    text.replace(whitespaceRun, QStringLiteral(" "));
    return text.trimmed();
}
