#pragma once

#include "companion/CompanionScreenCapture.h"

#include <memory>

class DisplayProvider;
class ScreenGrabber;

// Captures `displays` from the real X server, as a turn does, and waits for the pictures; a failure fails the
// calling test and gives none. `grabber`: the one a process keeps from turn to turn; a fresh one when none.
QList<CompanionScreenCapture> captureFromXOrFail(
    DisplayProvider &displays, std::shared_ptr<ScreenGrabber> grabber = nullptr);
