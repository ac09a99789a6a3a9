#pragma once

#include <QString>

// Text from the realtime backend made fit to show or to log. Control characters and the characters that reorder
// text (bidirectional embeddings, overrides, isolates and marks) are removed, tabs become spaces, line breaks are
// kept or become spaces, runs of combining marks are cut to a few per character, and the result is trimmed and cut
// at a user-perceived character boundary, with "…", once it passes any of three limits. Whatever the input, the
// work is linear in the part of it that is read, and what comes out is bounded by the limits.
struct PemoRealtimePlainText {
    struct Limits {
        qsizetype graphemes = 0; // user-perceived characters
        qsizetype codePoints = 0;
        qsizetype utf8Bytes = 0;
    };

    // A base character carries at most this many combining marks; the rest of the run is dropped. Real scripts
    // need two or three; a flood of a million makes one "character" that takes seconds to lay out.
    static constexpr int maximumCombiningMarksPerCharacter = 4;

    // Limits for a text of `graphemes` user-perceived characters that may use long ones (an emoji family is five
    // code points and eighteen bytes).
    static constexpr Limits forGraphemes(qsizetype graphemes) { return { graphemes, graphemes * 8, graphemes * 24 }; }

    static QString make(const QString &text, Limits limits, bool keepLineBreaks);
};
