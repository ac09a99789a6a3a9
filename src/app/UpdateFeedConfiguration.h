#pragma once

#include "platform/UpdateFeedSettings.h"

// The update feed of the running bundle: "UpdateFeedURL" and "CFBundleShortVersionString" from its Info.plist,
// error texts in the chosen assistant language.
UpdateFeedSettings updateFeedConfiguration();
