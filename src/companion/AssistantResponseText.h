#pragma once

#include "companion/AssistantResponseParseResult.h"

#include <QString>
#include <QStringList>

// The reply-tag format the system prompt teaches the model, and the text shaping around it. Pure functions of
// their input: replies are untrusted text, and nothing here fails on any input.
class AssistantResponseText
{
public:
    // Splits a reply into spoken text, copy text and the point tag's fields.
    static AssistantResponseParseResult parseAssistantResponse(const QString &response);
    // Only the point tag at the very end of `response`; copyText is always none.
    static AssistantResponseParseResult parsePointTag(const QString &response);

    // One line for the ear, cut at a sentence end within 160 user-perceived characters (480 when the user asked
    // for detail), ending in a sentence mark when it had to be cut.
    static QString shapeSpokenReply(const QString &text, bool detailRequested);

    // Lower case, no diacritics, no punctuation, single spaces: for comparing a transcript with fixed phrases.
    static QString normalizeTranscriptForGreeting(const QString &transcript);

    // Lower case without diacritics ("Más" -> "mas"), the folding the transcript comparisons use.
    static QString foldCaseAndDiacritics(const QString &text);

    // The marks after which a spoken reply may be cut, in search order.
    static const QStringList &sentenceTerminators();

    static constexpr qsizetype spokenCharacterCap = 160;
    static constexpr qsizetype detailedSpokenCharacterCap = 480;
};
