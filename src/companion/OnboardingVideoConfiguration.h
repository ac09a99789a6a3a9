#pragma once

// Where the introduction video streams from: https://<host>/<playback id>.m3u8, one id per language.
//
// PLACEHOLDERS: the host and both playback ids stand in for the product's own video, which only the product
// owner has. Replace them here for a release build, or set "OnboardingVideoStreamHost",
// "OnboardingVideoPlaybackIDEnglish" and "OnboardingVideoPlaybackIDSpanish" in Info.plist. The ".invalid" host
// never resolves, so an unconfigured build simply fails to load the video (which then counts as ended).
namespace OnboardingVideoConfiguration {

inline constexpr const char *streamHost = "stream.pemo.invalid";
// 47 letters and digits.
inline constexpr const char *englishPlaybackID = "PLACEHOLDERENGLISHPLAYBACKID00000000000000000EN";
// 45 letters and digits.
inline constexpr const char *spanishPlaybackID = "PLACEHOLDERSPANISHPLAYBACKID000000000000000ES";

} // namespace OnboardingVideoConfiguration
