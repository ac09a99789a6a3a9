#pragma once

// Bounds for gathering the on-screen elements a point directive may name: how deep and how far an accessibility
// tree is walked, how many candidates are kept per display (the cursor's display and the others), and how many
// words a recognised phrase may have. Fixed when the companion creates it; nothing gathers candidates yet.
class PemoScreenGroundingSnapshotService
{
public:
    struct Limits {
        int maximumAccessibilityTraversalDepth;
        int maximumVisitedAccessibilityNodes;
        int maximumAccessibilityCandidatesOnCursorDisplay;
        int maximumAccessibilityCandidatesOnSecondaryDisplay;
        int maximumVisibleCandidatesOnCursorDisplay;
        int maximumVisibleCandidatesOnSecondaryDisplay;
        int maximumOCRPhraseWordCount;
    };

    explicit PemoScreenGroundingSnapshotService(Limits limits)
        : m_limits(limits)
    {
    }

    const Limits &limits() const { return m_limits; }

private:
    Limits m_limits;
};
