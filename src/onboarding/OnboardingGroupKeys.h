#pragma once

class QKeyEvent;
class QWidget;

// Arrow keys within a group of choices (the cards, tiles and chips of one grid, the personality stops, the
// recommended pills): Left and Up move the keyboard focus to the previous choice that takes it, Right and Down to
// the next one, in the order the group lays them out; the ends do not wrap.
namespace OnboardingGroupKeys {

// Handles an arrow key pressed on `control` (accepting it, also at an end); false for any other key.
bool handle(QWidget *control, QKeyEvent *event);

} // namespace OnboardingGroupKeys
