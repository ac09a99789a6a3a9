#pragma once

#include <QRect>
#include <QRgb>

// What the X server shows, read back from the root window: for end-to-end tests that look for the buddy on screen,
// whichever process drew it.
namespace ScreenPixels {

// The buddy's blue, with room for antialiasing and the compositor's blending.
bool isBuddyBlue(QRgb pixel);

// Whether any pixel of `area` (global coordinates, on one display) shows the buddy's blue.
bool showsBuddyBlue(const QRect &area);

} // namespace ScreenPixels
