#pragma once

#include "companion/CompanionOverlayPresenter.h"

#include <QStringList>

#include <memory>

// Records every overlay call as one line of a trace: "show", "show+wave", "hide", "fade 200", "card <text>",
// "hide card". The trace outlives the presenter (the manager owns it).
class FakeCompanionOverlayPresenter final : public CompanionOverlayPresenter
{
public:
    explicit FakeCompanionOverlayPresenter(std::shared_ptr<QStringList> trace)
        : m_trace(std::move(trace))
    {
    }

    bool hasShownOverlayBefore() const override { return m_hasShownOverlayBefore; }
    void setHasShownOverlayBefore(bool shown) override { m_hasShownOverlayBefore = shown; }
    void showOverlay(bool playLaunchHandWave) override
    {
        m_hasShownOverlayBefore = true;
        m_trace->append(playLaunchHandWave ? QStringLiteral("show+wave") : QStringLiteral("show"));
    }
    void hideOverlay() override { m_trace->append(QStringLiteral("hide")); }
    void fadeOutAndHideOverlay(std::chrono::milliseconds duration) override
    {
        m_trace->append(QStringLiteral("fade %1").arg(duration.count()));
    }
    void showPinnedResponse(const QString &text, AssistantLanguageOption language) override
    {
        m_trace->append(QStringLiteral("card %1 (%2)").arg(text, rawValue(language)));
    }
    void hideResponse() override { m_trace->append(QStringLiteral("hide card")); }

private:
    std::shared_ptr<QStringList> m_trace;
    bool m_hasShownOverlayBefore = false;
};
