#pragma once

#include <array>
#include <optional>

// The steps of the intake questionnaire, in the order they are asked. The raw value is the step's number.
enum class PemoOnboardingIntakeStep {
    name = 0,
    language,
    howDidYouHear,
    howItWorks,
    goal,
    contextSources,
    personality
};

inline constexpr std::array<PemoOnboardingIntakeStep, 7> allIntakeSteps {
    PemoOnboardingIntakeStep::name,
    PemoOnboardingIntakeStep::language,
    PemoOnboardingIntakeStep::howDidYouHear,
    PemoOnboardingIntakeStep::howItWorks,
    PemoOnboardingIntakeStep::goal,
    PemoOnboardingIntakeStep::contextSources,
    PemoOnboardingIntakeStep::personality,
};

// None outside 0 to 6.
inline std::optional<PemoOnboardingIntakeStep> intakeStepFromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue >= int(allIntakeSteps.size())) {
        return std::nullopt;
    }
    return allIntakeSteps[std::size_t(rawValue)];
}
