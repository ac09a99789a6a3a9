#pragma once

#include "onboarding/PemoOnboardingContextReport.h"

#include <QString>

#include <optional>

// Progress and outcome of the context research as the intake store publishes it. `failed` is never produced by
// the research itself; whoever shows the state treats it like `idle` and starts again.
class PemoOnboardingContextResearchState
{
public:
    enum class Phase { idle, loading, ready, failed };

    static PemoOnboardingContextResearchState idle() { return PemoOnboardingContextResearchState(Phase::idle); }
    static PemoOnboardingContextResearchState loading() { return PemoOnboardingContextResearchState(Phase::loading); }
    static PemoOnboardingContextResearchState ready(PemoOnboardingContextReport report)
    {
        PemoOnboardingContextResearchState state(Phase::ready);
        state.m_report = std::move(report);
        return state;
    }
    static PemoOnboardingContextResearchState failed(QString message)
    {
        PemoOnboardingContextResearchState state(Phase::failed);
        state.m_failureMessage = std::move(message);
        return state;
    }

    Phase phase() const { return m_phase; }
    // Present exactly in the `ready` phase.
    const std::optional<PemoOnboardingContextReport> &report() const { return m_report; }
    // Empty unless `failed`.
    const QString &failureMessage() const { return m_failureMessage; }

    friend bool operator==(const PemoOnboardingContextResearchState &, const PemoOnboardingContextResearchState &)
        = default;

private:
    explicit PemoOnboardingContextResearchState(Phase phase)
        : m_phase(phase)
    {
    }

    Phase m_phase;
    std::optional<PemoOnboardingContextReport> m_report;
    QString m_failureMessage;
};
