#pragma once

// Bounds of the element snapshots offered to the realtime assistant, fixed when the companion creates it.
class PemoScreenGroundingSnapshotService
{
public:
    struct Limits {
        int maximumDisplayCount;
        int maximumCandidateCount;
        int maximumCandidatesPerDisplay;
        int maximumLabelLength;
        int maximumTextLength;
        int maximumDepthCandidates;
        int maximumDisplaysPerTurn;
    };

    explicit PemoScreenGroundingSnapshotService(Limits limits)
        : m_limits(limits)
    {
    }

    const Limits &limits() const { return m_limits; }

private:
    Limits m_limits;
};
