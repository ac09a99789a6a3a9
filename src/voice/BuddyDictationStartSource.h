#pragma once

#include <QString>

// What started a dictation; a stop names the source it ends.
enum class BuddyDictationStartSource {
    microphoneButton,
    keyboardShortcut,
};

inline QString caseName(BuddyDictationStartSource source)
{
    return source == BuddyDictationStartSource::microphoneButton ? QStringLiteral("microphoneButton")
                                                                 : QStringLiteral("keyboardShortcut");
}
