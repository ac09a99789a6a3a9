#pragma once

#include <QMetaType>

// The permission that stopped the last dictation start.
enum class BuddyDictationPermissionProblem {
    microphoneAccessDenied,
    speechRecognitionDenied,
};

Q_DECLARE_METATYPE(BuddyDictationPermissionProblem)
