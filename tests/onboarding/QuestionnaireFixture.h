#pragma once

#include "onboarding/PemoOnboardingIntakeStore.h"
#include "onboarding/PemoOnboardingIntakeView.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QApplication>

#include <gtest/gtest.h>
#include <memory>

// The questionnaire with all seven steps on screen over a store of its own, on the virtual scheduler, recording the
// languages and drafts it hands back.
class QuestionnaireFixture : public ::testing::Test
{
protected:
    // A fresh questionnaire of `size`, shown and settled, replacing any before it.
    void showQuestionnaire(const QSize &size)
    {
        view.reset();
        PemoOnboardingIntakeFlow::Callbacks callbacks;
        callbacks.onSelectAssistantLanguage = [this](AssistantLanguageOption option) {
            languages.append(option);
        };
        callbacks.onCommit = [this](const PemoOnboardingIntakeDraft &draft) {
            commits.append(draft);
        };
        view = std::make_unique<PemoOnboardingIntakeView>(store,
            QList<PemoOnboardingIntakeStep>(allIntakeSteps.begin(), allIntakeSteps.end()), 1, 7, callbacks, scheduler);
        view->resize(size);
        view->show();
        QApplication::setActiveWindow(view.get());
        settle();
    }

    // Lets the posted work and every animation of the questionnaire finish.
    void settle()
    {
        using namespace std::chrono_literals;
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            scheduler.advance(1000ms);
        }
    }

    template<typename T = QWidget> T *find(const QString &name)
    {
        T *widget = view->findChild<T *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }

    TestEnvironment environment;
    VirtualScheduler scheduler;
    PemoOnboardingIntakeStore store { environment.defaults(),
        QStringLiteral("pemoOnboardingIntakeDraft.ana@example.com"), true, [] {
            return std::optional<QString>(QStringLiteral("ana@example.com"));
        } };
    QList<AssistantLanguageOption> languages;
    QList<PemoOnboardingIntakeDraft> commits;
    std::unique_ptr<PemoOnboardingIntakeView> view;
};
