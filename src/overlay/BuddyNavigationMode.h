#pragma once

// What the buddy of one display is doing with respect to a pointing target.
enum class BuddyNavigationMode {
    followingCursor, // follows the mouse
    navigatingToTarget, // flying, out to a target or back to the mouse
    pointingAtTarget, // resting at a target with its label bubble
};
