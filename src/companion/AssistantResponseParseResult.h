#pragma once

#include <QPointF>
#include <QString>

#include <optional>

// One language-model reply taken apart: what is spoken, what goes into the copy card, and where (in screenshot
// pixels, origin top-left, y down) the cursor buddy should point.
struct AssistantResponseParseResult {
    // The reply without its copy and point tags, trimmed.
    QString spokenText;
    // The copy block's text; none without a block, for "[COPY:none]" or when the block is blank.
    std::optional<QString> copyText;
    // None for "[POINT:none]" or when the reply has no point tag.
    std::optional<QPointF> coordinate;
    // The point tag's label; "none" for "[POINT:none]".
    std::optional<QString> elementLabel;
    // 1-based screenshot number of a ":screenN" suffix; none when absent or too large to be a number.
    std::optional<qint64> screenNumber;

    bool operator==(const AssistantResponseParseResult &) const = default;
};
