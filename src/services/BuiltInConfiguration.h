#pragma once

// Values compiled into the application for when the bundle's Info.plist does not set them.
//
// PLACEHOLDERS: both values below stand in for the product's real ones, which only the product owner has.
// Replace them here (and nowhere else) for a release build, or set "WorkerBaseURL" and
// "EnglishElevenLabsVoiceID" in Info.plist.
namespace BuiltInConfiguration {

// The product's hosted backend. The ".invalid" domain never resolves, so an unconfigured build fails visibly
// instead of talking to a stranger.
inline constexpr const char *workerBaseURL = "https://worker.pemo.invalid";

// Default English text-to-speech voice: 20 letters and digits, as the backend's voice identifiers are.
inline constexpr const char *englishVoiceIdentifier = "PLACEHOLDERVOICEID00";

} // namespace BuiltInConfiguration
