#pragma once

#include "core/AssistantLanguageOption.h"
#include "realtime/PemoDesktopActionRequest.h"

#include <QString>

#include <optional>

// What the approval dialog of one desktop action says, chosen without any widget. Every text that came from the
// backend is made plain first (PemoRealtimePlainText): control characters and the characters that reorder text are
// removed, combining marks are held to a few per character and the length is capped, so a request can neither hide
// nor disguise what it asks for, nor make the dialog slow to lay out. The dialog shows all of it as plain text,
// markup included.
struct PemoDesktopActionApprovalPrompt {
    QString title;
    // "Application: …" naming the application the action would open or minimise; none for other actions.
    std::optional<QString> applicationLine;
    // Ours, above the request's own words: says whose words follow.
    QString requestCaption;
    // The request's description, then a blank line and its reason when it gave one.
    QString informativeText;
    QString allowButtonText;
    QString cancelButtonText;
    // Denies this request and every other one of its session.
    QString denyAllButtonText;

    static constexpr qsizetype maximumApplicationNameLength = 80;
    static constexpr qsizetype maximumDescriptionLength = 600;
    static constexpr qsizetype maximumReasonLength = 300;

    // `applicationName` is the application the action concerns, as the user knows it; none for actions that
    // concern none.
    static PemoDesktopActionApprovalPrompt make(const PemoDesktopActionRequest &request,
        const std::optional<QString> &applicationName, AssistantLanguageOption language);

    // `text` made plain (line breaks kept when `keepLineBreaks`, else turned into spaces), trimmed, and cut with "…"
    // to `maximumLength` user-perceived characters, and to as many code points and bytes as such characters need.
    static QString plainText(const QString &text, qsizetype maximumLength, bool keepLineBreaks);

    bool operator==(const PemoDesktopActionApprovalPrompt &) const = default;
};
