#pragma once

#include "core/Localized.h"

#include <optional>

// What the user is told when a question could not be heard, in English and Latin-American Spanish. `spoken` is said
// with the system voice in plain words: what went wrong and what would help. On screen it is followed by `detail`,
// when there is one: what only the eye can use, the setting that would change it or the service's answer.
struct VoiceInputNotice {
    LocalizedText spoken;
    std::optional<LocalizedText> detail;

    // The spoken sentences and the detail after them, as the panel, the home tab and the reply card show them.
    LocalizedText shown() const;

    // The heading above the shown text: the question that was asked did not get through.
    static const LocalizedText &notHeardTitle();
    // The heading and `shown` as one paragraph, for places with room for a single text.
    static LocalizedText notHeardParagraph(const LocalizedText &shown);

    // Dictation could not start, for a reason nobody named.
    static VoiceInputNotice couldNotStart();
    // The recording ended in an error before any words were heard.
    static VoiceInputNotice couldNotTranscribe();
    static VoiceInputNotice microphoneFailed();
    // The on-device recogniser was asked for a language it has no model of.
    static VoiceInputNotice onDeviceEnglishOnly();
    static VoiceInputNotice onDeviceNotAvailable();
    // The upload service has no API key, or its service turned the key down.
    static VoiceInputNotice uploadKeyMissing();
    static VoiceInputNotice uploadKeyRefused();
    // No answer from a transcription service (or from the backend that hands out its tokens): no connection, a name
    // that does not resolve, a time limit reached.
    static VoiceInputNotice serviceUnreachable();
    // The backend answered, but with an HTTP `status` that is not a success.
    static VoiceInputNotice serviceRefused(int status);

    friend bool operator==(const VoiceInputNotice &, const VoiceInputNotice &) = default;
};
