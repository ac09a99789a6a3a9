#pragma once

#include <QString>

#include <functional>

// The caller's draft, as dictation changes it: replace the draft without sending, or send the text as input.
struct BuddyDictationDraftCallbacks {
    std::function<void(const QString &text)> updateDraftText;
    std::function<void(const QString &text)> submitDraftText;
};
