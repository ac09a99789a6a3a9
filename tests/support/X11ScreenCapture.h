#pragma once

#include "companion/CompanionScreenCapture.h"

class DisplayProvider;

// Captures `displays` from the real X server, as a turn does, and waits for the pictures; a failure fails the
// calling test and gives none.
QList<CompanionScreenCapture> captureFromXOrFail(DisplayProvider &displays);
